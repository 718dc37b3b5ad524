// The panel: renders the service's state and sends the operator's
// operations. The service is the only source of truth; a button lights
// when the state read back says so, not when it is pressed.
"use strict";

const DESTINATIONS = [
  {key: "pgm", name: "PGM"},
  {key: "pst", name: "PST"},
  {key: "aux1", name: "Aux1"},
  {key: "aux2", name: "Aux2"},
];
const SOURCES = 18;
const TRAFFIC_ROWS = 40;
const TRAFFIC_POLL_MS = 2000;
const TRAFFIC_PAGES_AT_ONCE = 50;
const SERVICE_TRAFFIC_PAGE = 500;  // records m2100d gives in one answer at most

const LINE_WORDS = {
  "up": {sign: "●", text: "Line up"},
  "no-reply": {sign: "▲", text: "No reply from the switcher"},
  "down": {sign: "✖", text: "Line down, reconnecting"},
};

const $ = (id) => document.getElementById(id);

let current = null;     // the last state shown
let failureWords = null;  // a failed command's words by HTTP status, once the service gave them
let serviceDown = "";   // why the service cannot be reached; "" when it can
let serviceDownKind = "";  // "unreachable", or "token" when its token keeps the page out
let busy = false;       // an operation of this page is waiting for its answer
let trafficSince = 0;
let traffic = [];       // oldest first
// The TAKE ALL fields the operator typed into: those no longer follow the
// state until they are sent or reset.
const takeEdited = {pgm: false, pst: false, aux1: false, aux2: false};

function buildDestinations() {
  const holder = $("destinations");
  const template = $("destination");
  for (const dest of DESTINATIONS) {
    const block = template.content.firstElementChild.cloneNode(true);
    block.id = "dest-" + dest.key;
    block.setAttribute("aria-labelledby", "dest-title-" + dest.key);
    const title = block.querySelector("h2");
    title.id = "dest-title-" + dest.key;
    block.querySelector(".dest-name").textContent = dest.name;
    const lock = block.querySelector(".lock");
    lock.dataset.lock = dest.key;
    lock.textContent = "Lock " + dest.name;
    lock.addEventListener("click", () => {
      const locked = lock.getAttribute("aria-pressed") !== "true";
      operate(dest.name + (locked ? " Lock" : " Unlock"), "/api/lock", {dest: dest.key, locked});
    });
    const sources = block.querySelector(".sources");
    sources.setAttribute("aria-label", dest.name + " source");
    for (let source = 1; source <= SOURCES; ++source) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "source";
      button.dataset.dest = dest.key;
      button.dataset.source = String(source);
      button.setAttribute("aria-pressed", "false");
      button.setAttribute("aria-label", dest.name + " source " + source);
      button.textContent = String(source);
      button.addEventListener("click", () =>
        operate(dest.name + " Set " + source, "/api/crosspoint", {dest: dest.key, source}));
      sources.append(button);
    }
    holder.append(block);
  }
}

function channelOf(id) {
  const value = Number($(id).value);
  return Number.isInteger(value) ? value : 0;
}

// The pair as it is lit now: TAKE sends what the state shows on PGM and
// PST, never what a field says, so that it swaps what the operator sees.
function litPair() {
  const cp = (current && current.crosspoints) || {};
  return {pgm: cp.pgm || 0, pst: cp.pst || 0};
}

// A source's name as the service keeps it, with its number.
function sourceName(source) {
  const names = (current && current.labels && current.labels.sources) || [];
  return names[source - 1] || "Source " + source;
}

function showTakePreview() {
  const pair = litPair();
  $("take-preview").textContent = pair.pgm && pair.pst
    ? "TAKE: " + sourceName(pair.pst) + " → PGM, " + sourceName(pair.pgm) + " → PST"
    : "TAKE: waiting for the state";
}

function markTakeField(key, edited) {
  takeEdited[key] = edited;
  const label = document.querySelector('.take-fields label[data-field="' + key + '"]');
  label.classList.toggle("edited", edited);
  label.querySelector(".edited-mark").hidden = !edited;
}

// The TAKE ALL fields not typed into follow the state.
function followTakeFields() {
  const cp = (current && current.crosspoints) || {};
  for (const dest of DESTINATIONS) {
    if (!takeEdited[dest.key]) $("take-" + dest.key).value = cp[dest.key] || "";
  }
}

function resetTakeFields() {
  for (const dest of DESTINATIONS) markTakeField(dest.key, false);
  followTakeFields();
}

function wireControls() {
  $("take").addEventListener("click", () => {
    const pair = litPair();
    operate("TAKE", "/api/take", pair);
  });
  $("take-all").addEventListener("click", () =>
    operate("TAKE ALL", "/api/take-all", {pgm: channelOf("take-pgm"), pst: channelOf("take-pst"),
                                          aux1: channelOf("take-aux1"), aux2: channelOf("take-aux2")}));
  $("bypass").addEventListener("click", () => {
    const on = $("bypass").getAttribute("aria-pressed") !== "true";
    operate(on ? "Bypass on" : "Bypass off", "/api/bypass", {on});
  });
  $("lock-all").addEventListener("click", () => operate("Set All Lock", "/api/locks", {all: true}));
  $("unlock-all").addEventListener("click", () => operate("Cancel All Lock", "/api/locks", {all: false}));
  $("tx-start").addEventListener("click", () => operate("TX Start", "/api/tx-start", {}));
  $("refresh").addEventListener("click", () => operate("Read all", "/api/refresh", {}));
  for (const dest of DESTINATIONS) {
    $("take-" + dest.key).addEventListener("input", () => markTakeField(dest.key, true));
  }
  $("take-reset").addEventListener("click", resetTakeFields);
}

// Runs one operation and shows how it ended, in the console's words.
async function operate(what, path, body) {
  if (busy) return;
  busy = true;
  showOutcome(what, "pending", "Sending…", "");
  const answer = await connection.request("POST", path, body);
  const failure = answer.status === 200 ? "" : await failureOf(answer.status);
  busy = false;
  const message = answer.body.message || (answer.status === 0 ? "the service cannot be reached" : "HTTP " + answer.status);
  if (answer.status === 200) {
    showOutcome(what, "ok", message, meaningOf(message));
    if (answer.body.state) showState(answer.body.state, false);
  } else {
    showOutcome(what, "failed", message, meaningOf(message), failure);
  }
  if (path === "/api/take-all" && answer.status === 200) resetTakeFields();
  updateDisabled();
  loadTraffic();
}

// What became of a command that failed, by its answer's HTTP status, in the
// service's own words ("no reply", "not sent"): its table of outcomes
// (GET /api/outcomes), read as the page connects, so that a failure is told
// at once and without asking the service anything more. A status that is
// no command's outcome (401, 403; 0, no answer at all) is told as "failed".
async function loadOutcomes() {
  const answer = await connection.request("GET", "/api/outcomes");
  if (answer.status !== 200 || !Array.isArray(answer.body.outcomes)) return;
  const words = {};
  for (const row of answer.body.outcomes) {
    if (row.failure) words[row.http_status] = row.failure;
  }
  failureWords = words;
}

async function failureOf(status) {
  if (status === 0 || status === 401 || status === 403) return "failed";
  if (!failureWords) await loadOutcomes();
  return (failureWords && failureWords[status]) || "failed";
}

function showOutcome(what, kind, message, meaning, failure) {
  const outcome = $("outcome");
  outcome.dataset.outcome = kind;
  outcome.replaceChildren();
  const sign = document.createElement("strong");
  sign.className = "outcome-sign";
  sign.textContent = kind === "ok" ? "✓ Done" : kind === "failed" ? "✗ Failed (" + failure + ")" : "…";
  const op = document.createElement("span");
  op.className = "outcome-op";
  op.textContent = what;
  const text = document.createElement("q");
  text.className = "outcome-message";
  text.lang = /[\u4e00-\u9fff]/.test(message) ? "zh" : "en";
  text.textContent = message;
  outcome.append(sign, " ", op, ": ", text);
  if (meaning) {
    const english = document.createElement("span");
    english.className = "outcome-meaning";
    english.textContent = " — " + meaning;
    outcome.append(english);
  }
}

// Renders a state; a state older than the one shown is skipped, unless it
// is the first after a reconnect (a restarted service counts anew).
function showState(state, fresh) {
  if (!fresh && current && typeof state.seq === "number" && state.seq < current.seq) return;
  // A pushed state carries the names only when they changed.
  if (!state.labels && current && current.labels) state = {...state, labels: current.labels, presets: current.presets};
  current = state;
  const line = (state.line && state.line.state) || "down";
  for (const dest of DESTINATIONS) {
    const source = (state.crosspoints || {})[dest.key] || 0;
    const locked = Boolean((state.locks || {})[dest.key]);
    const block = $("dest-" + dest.key);
    block.querySelector(".dest-now").textContent = source ? "source " + source : "source not read";
    for (const button of block.querySelectorAll("button.source")) {
      button.setAttribute("aria-pressed", String(Number(button.dataset.source) === source));
    }
    const lock = block.querySelector(".lock");
    lock.setAttribute("aria-pressed", String(locked));
    lock.textContent = locked ? "✓ " + dest.name + " locked" : "Lock " + dest.name;
    block.classList.toggle("locked", locked);
    block.querySelector(".dest-locked").hidden = !locked;
    const attach = block.querySelector(".attach");
    if (dest.key === "aux1" || dest.key === "aux2") {
      const on = Boolean((state.aux_attach || {})[dest.key]);
      attach.hidden = false;
      attach.textContent = "Attach mode: " + (on ? "on" : "off");
    }
  }
  const bypass = $("bypass");
  bypass.setAttribute("aria-pressed", String(Boolean(state.bypass)));
  bypass.textContent = state.bypass ? "Bypass: on" : "Bypass: off";
  followTakeFields();
  showTakePreview();
  document.body.dataset.line = line;
  showBanner();
  updateDisabled();
  // For bench/web_panel_bench.py: when the first state was on screen.
  if (performance.getEntriesByName("first-state").length === 0) performance.mark("first-state");
}

function showBanner() {
  const banner = $("banner");
  let word, text;
  if (serviceDown && serviceDownKind === "token") {
    word = "token";
    text = {sign: "▲", text: serviceDown};
  } else if (serviceDown) {
    word = "unreachable";
    text = {sign: "✖", text: "Service unreachable, reconnecting: " + serviceDown};
  } else if (!current) {
    word = "connecting";
    text = {sign: "…", text: "Connecting to the service…"};
  } else {
    const line = current.line || {};
    word = line.state in LINE_WORDS ? line.state : "down";
    const words = LINE_WORDS[word];
    let detail = line.port ? " on " + line.port : "";
    if (line.reason) detail += ": " + line.reason;
    if (line.since) detail += " (since " + line.since + ")";
    text = {sign: words.sign, text: words.text + detail};
  }
  banner.dataset.line = word;
  banner.querySelector(".sign").textContent = text.sign;
  $("banner-text").textContent = text.text;
}

// The control that had the keyboard when the controls were disabled: a
// disabled control loses focus to the page, and a keyboard user would
// otherwise start again from the top when the line comes back.
let focusedBeforeDisabled = null;

// Controls are usable only while the service is reached and the line is
// open; commands would fail at once otherwise.
function updateDisabled() {
  const line = current && current.line ? current.line.state : "down";
  const usable = Boolean(!serviceDown && current && line !== "down");
  const focused = document.activeElement;
  if (!usable && focused && focused !== document.body && $("controls").contains(focused)) {
    focusedBeforeDisabled = focused;
  }
  for (const control of $("controls").querySelectorAll("button, input")) {
    control.disabled = !usable;
  }
  // A locked bus takes no set: its sources are disabled, its lock is not,
  // so that it can be unlocked.
  for (const dest of DESTINATIONS) {
    const block = $("dest-" + dest.key);
    const held = usable && Boolean((current.locks || {})[dest.key]);
    block.classList.toggle("takes-no-set", held);
    if (!held) continue;
    const lock = block.querySelector(".lock");
    // The keyboard on a source goes to the lock that keeps it, not to the page.
    if (block.contains(focused) && focused !== lock) lock.focus({preventScroll: true});
    for (const button of block.querySelectorAll("button.source")) button.disabled = true;
  }
  // TAKE swaps a pair the state has read, or nothing.
  const pair = litPair();
  if (!pair.pgm || !pair.pst) $("take").disabled = true;
  if (usable && focusedBeforeDisabled) {
    const back = focusedBeforeDisabled;
    focusedBeforeDisabled = null;
    // Only where focus went nowhere else meanwhile.
    const now = document.activeElement;
    if (!now || now === document.body || now === back) back.focus({preventScroll: true});
  }
}

// One reader at a time: two with the same "since" would show rows twice.
let trafficLoading = false;
let trafficAgain = false;
// Counts the services the page has met: an answer from before the last
// reconnection belongs to a record numbered otherwise and is dropped.
let trafficEpoch = 0;

async function loadTraffic() {
  if (trafficLoading) {
    trafficAgain = true;
    return;
  }
  trafficLoading = true;
  try {
    // The service gives at most a page of records at a time; a long record
    // is read through to its end, keeping only the newest rows.
    for (let page = 0; page < TRAFFIC_PAGES_AT_ONCE; ++page) {
      // The first read asks for the newest rows only.
      const query = trafficSince === 0 ? "last=" + TRAFFIC_ROWS : "since=" + trafficSince;
      const epoch = trafficEpoch;
      const answer = await connection.request("GET", "/api/traffic?" + query);
      if (epoch !== trafficEpoch) {
        trafficAgain = true;
        break;
      }
      if (answer.status !== 200 || !Array.isArray(answer.body.records)) break;
      const last = Number(answer.body.last);
      if (!Number.isFinite(last)) break;
      trafficSince = last;
      traffic = traffic.concat(answer.body.records).slice(-TRAFFIC_ROWS);
      if (answer.body.records.length < SERVICE_TRAFFIC_PAGE) break;
    }
    showTraffic();
  } finally {
    trafficLoading = false;
  }
  if (trafficAgain) {
    trafficAgain = false;
    loadTraffic();
  }
}

function cell(row, text, className) {
  const td = document.createElement("td");
  td.textContent = text;
  if (className) td.className = className;
  row.append(td);
  return td;
}

function showTraffic() {
  const body = $("traffic").tBodies[0];
  const rows = [];
  for (const r of traffic.slice().reverse()) {
    const row = document.createElement("tr");
    if (r.failed) row.className = "failed";
    cell(row, String(r.time || "").slice(11));
    cell(row, r.operation);
    cell(row, r.request, "hex");
    cell(row, r.reply, "hex");
    cell(row, typeof r.latency_ms === "number" && r.latency_ms >= 0 ? r.latency_ms.toFixed(1) : "—", "number");
    const meaning = meaningOf(r.outcome);
    cell(row, (r.failed ? "✗ FAIL " : "✓ ok ") + (r.outcome || "") + (meaning ? " — " + meaning : "") +
              (r.meaning ? " [" + r.meaning + "]" : ""));
    rows.push(row);
  }
  body.replaceChildren(...rows);
  drawPlot($("plot"), traffic);
}

const connection = new Connection({
  onState: (state, fresh) => { serviceDown = ""; showState(state, fresh); },
  onLink: (why, kind) => {
    serviceDown = why;
    serviceDownKind = kind || "";
    showBanner();
    updateDisabled();
  },
  onExchange: () => loadTraffic(),
  // A service come back may be another one, its record numbered anew.
  onConnected: () => {
    loadOutcomes();
    trafficEpoch += 1;
    trafficSince = 0;
    traffic = [];
    loadTraffic();
  },
});

buildDestinations();
wireControls();
updateDisabled();
connection.connect();
setInterval(() => { if (!serviceDown) loadTraffic(); }, TRAFFIC_POLL_MS);
