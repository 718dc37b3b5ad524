// The page's link to m2100d: the API over fetch, pushes over the WebSocket,
// the token when the service asks for one, and reconnecting by itself.
"use strict";

const TOKEN_KEY = "m2100d.token";
// The service gives the token 10 s; a reconnect backs off up to 5 s.
const RETRY_FIRST_MS = 500;
const RETRY_MOST_MS = 5000;
// A service that takes a request and never answers must not hold the page.
const REQUEST_LIMIT_MS = 15000;

class Connection {
  // onState(state, fresh): a state from the service; fresh is true for the
  // first after a (re)connect. onLink(text): the service unreachable, with
  // why, or "" when it is reached. onExchange(): an exchange was recorded.
  // onConnected(): the service was reached, the first time or again.
  constructor(handlers) {
    this.handlers = handlers;
    this.socket = null;
    this.retryMs = RETRY_FIRST_MS;
    this.retryTimer = 0;
    this.asking = null;
    this.declined = false;  // the operator closed the token dialog: not asked again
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
      if (response.status !== 401 || attempt === 1 || this.declined) return {status: response.status, body: json};
      if (!await this.askToken()) return {status: 401, body: json};
    }
    return {status: 401, body: {}};
  }

  // Shows the token dialog once for any number of waiting requests; true
  // when the user gave a token.
  askToken() {
    if (!this.asking) {
      this.asking = new Promise((resolve) => {
        const dialog = document.getElementById("token-dialog");
        const input = document.getElementById("token-input");
        const ok = document.getElementById("token-ok");
        const finish = (given) => {
          ok.removeEventListener("click", use);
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
        input.addEventListener("keydown", key);
        dialog.addEventListener("cancel", cancel);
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
    if (answer.status !== 200) {
      const why = answer.status === 0 ? "the service cannot be reached"
        : answer.status === 401 ? "the service needs its token" + (this.declined ? " (reload the page to give it)" : "")
        : answer.body.message || "HTTP " + answer.status;
      this.handlers.onLink(why);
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
    socket.onopen = () => {
      // A browser cannot put a header on a WebSocket: the token is its
      // first message, kept out of the address and so out of any log.
      const token = this.token();
      if (token) socket.send(JSON.stringify({token}));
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
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.handlers.onLink("the service cannot be reached");
      this.retry();
    };
  }

  retry() {
    clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => this.connect(), this.retryMs);
    this.retryMs = Math.min(this.retryMs * 2, RETRY_MOST_MS);
  }
}
