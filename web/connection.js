// The page's link to m2100d: the API over fetch, pushes over the WebSocket,
// the token when the service asks for one, and reconnecting by itself.
"use strict";

const TOKEN_KEY = "m2100d.token";
// The service gives the token 10 s; a reconnect backs off up to 5 s.
const RETRY_FIRST_MS = 500;
const RETRY_MOST_MS = 5000;
// A service that takes a request and never answers must not hold the page.
const REQUEST_LIMIT_MS = 15000;
const TOKEN_REFUSED = "That token was refused; check it and try again.";
// The banner's words while the token is what keeps the page out.
const TOKEN_WORDS = {
  asked: "Token needed: the service asks for its token",
  refused: "Token refused: the token given is not the service's; give it again",
  declined: "Token needed: the service needs its token (reload the page to give it)",
};
// A WebSocket that a peer ends without a close frame; the service does so
// to a socket whose first message is not its token.
const CLOSED_ABNORMALLY = 1006;

class Connection {
  // onState(state, fresh): a state from the service; fresh is true for the
  // first after a (re)connect. onLink(text, kind): the service unreachable
  // (kind "unreachable"), with why, or its token needed or refused (kind
  // "token"), with the words to show; "" when it is reached.
  // onExchange(): an exchange was recorded.
  // onConnected(): the service was reached, the first time or again.
  constructor(handlers) {
    this.handlers = handlers;
    this.socket = null;
    this.retryMs = RETRY_FIRST_MS;
    this.retryTimer = 0;
    this.asking = null;
    this.declined = false;  // the operator closed the token dialog: not asked again
    this.refused = false;   // the service refused the last token given
  }

  token() { return sessionStorage.getItem(TOKEN_KEY) || ""; }

  headers(extra) {
    const headers = Object.assign({}, extra);
    const token = this.token();
    if (token) headers.Authorization = "Bearer " + token;
    return headers;
  }

  // The answer's status and JSON body ({} when it has none); status 0 when
  // the service could not be reached. Asks for the token on a 401 and tries
  // once more with it.
  async request(method, path, body) {
    for (let attempt = 0; attempt < 2; ++attempt) {
      let response;
      let json = {};
      const sent = this.token();
      const abort = new AbortController();
      const limit = setTimeout(() => abort.abort(), REQUEST_LIMIT_MS);
      try {
        response = await fetch(path, {
          method,
          headers: this.headers(body === undefined ? {} : {"Content-Type": "application/json"}),
          body: body === undefined ? undefined : JSON.stringify(body),
          cache: "no-store",
          signal: abort.signal,
        });
        try { json = await response.json(); } catch (error) { json = {}; }
      } catch (error) {
        return {status: 0, body: {error: "unreachable", message: "the service cannot be reached"}};
      } finally {
        clearTimeout(limit);
      }
      if (response.status !== 401) this.refused = false;
      // A token the service refuses is of no more use; one given meanwhile
      // by another request's dialog is that one's to judge.
      if (response.status === 401 && sent && sent === this.token()) this.refuseToken();
      if (response.status !== 401 || attempt === 1 || this.declined) return {status: response.status, body: json};
      if (!await this.askToken()) return {status: 401, body: json};
    }
    return {status: 401, body: {}};
  }

  refuseToken() {
    sessionStorage.removeItem(TOKEN_KEY);
    this.refused = true;
  }

  // The banner's words for the token, as things stand.
  tokenWords() {
    return this.declined ? TOKEN_WORDS.declined : this.refused ? TOKEN_WORDS.refused : TOKEN_WORDS.asked;
  }

  // Shows the token dialog once for any number of waiting requests, saying
  // so when the last token was refused; true when the user gave a token.
  // Closing it (Escape or Cancel) declines: the page asks no more.
  askToken() {
    if (!this.asking) {
      // Not yet listening: the token is what keeps the page out.
      if (!this.socket) this.handlers.onLink(this.tokenWords(), "token");
      this.asking = new Promise((resolve) => {
        const dialog = document.getElementById("token-dialog");
        const input = document.getElementById("token-input");
        const ok = document.getElementById("token-ok");
        const cancelButton = document.getElementById("token-cancel");
        const finish = (given) => {
          ok.removeEventListener("click", use);
          cancelButton.removeEventListener("click", cancel);
          input.removeEventListener("keydown", key);
          dialog.removeEventListener("cancel", cancel);
          if (dialog.open) dialog.close();
          this.asking = null;
          resolve(given);
        };
        const use = () => {
          const token = input.value.trim();
          input.value = "";
          if (!token) return;
          sessionStorage.setItem(TOKEN_KEY, token);
          finish(true);
        };
        const key = (event) => { if (event.key === "Enter") use(); };
        const cancel = () => {
          this.declined = true;
          finish(false);
        };
        ok.addEventListener("click", use);
        cancelButton.addEventListener("click", cancel);
        input.addEventListener("keydown", key);
        dialog.addEventListener("cancel", cancel);
        document.getElementById("token-refused").textContent = this.refused ? TOKEN_REFUSED : "";
        dialog.showModal();
        input.focus();
      });
    }
    return this.asking;
  }

  // Reads the state over HTTP (which asks for the token if need be), then
  // listens on the WebSocket; on any failure tries again, backing off.
  async connect() {
    clearTimeout(this.retryTimer);
    const answer = await this.request("GET", "/api/state");
    if (answer.status === 401) {
      this.handlers.onLink(this.tokenWords(), "token");
      // A token refused is asked for again at once, saying so.
      if (this.refused && !this.declined) return this.connect();
      this.retry();
      return;
    }
    if (answer.status !== 200) {
      const why = answer.status === 0 ? "the service cannot be reached" : answer.body.message || "HTTP " + answer.status;
      this.handlers.onLink(why, "unreachable");
      this.retry();
      return;
    }
    this.handlers.onState(answer.body, true);
    this.handlers.onConnected();
    this.listen();
  }

  listen() {
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    const socket = new WebSocket(scheme + location.host + "/api/ws");
    this.socket = socket;
    let fresh = true;
    let tokenSent = false;
    socket.onopen = () => {
      // A browser cannot put a header on a WebSocket: the token is its
      // first message, kept out of the address and so out of any log.
      const token = this.token();
      if (token) socket.send(JSON.stringify({token}));
      tokenSent = Boolean(token);
    };
    socket.onmessage = (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch (error) { return; }
      if (message && typeof message === "object" && message.state && typeof message.state === "object") {
        this.retryMs = RETRY_FIRST_MS;
        this.handlers.onLink("");
        this.handlers.onState(message.state, fresh);
        fresh = false;
      } else if (message && message.exchange) {
        this.handlers.onExchange();
      }
    };
    socket.onclose = (event) => {
      if (this.socket !== socket) return;
      this.socket = null;
      // Dropped before its first state, after the token: the token may
      // have been refused, which reading the state again tells.
      if (fresh && tokenSent && event.code === CLOSED_ABNORMALLY) {
        this.retry();
        return;
      }
      this.handlers.onLink("the service cannot be reached", "unreachable");
      this.retry();
    };
  }

  retry() {
    clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => this.connect(), this.retryMs);
    this.retryMs = Math.min(this.retryMs * 2, RETRY_MOST_MS);
  }
}
