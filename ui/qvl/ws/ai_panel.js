// The AI panel and the account corner: which provider and model the next answer uses and
// whether it is ready, the user's pin (auto, this computer's Ollama, Claude with the user's own
// key, Veltrada's hosted answers), the Claude key and its check, and the Veltrada account with
// sign-in and sign-out. The settings record comes from /qvl/local/ai, fresh on every look.
import { getJSON, token } from "./api.js";
import { clear, h, icon } from "./dom.js";

const SIGNIN_POLL_MS = 3000;
const SIGNIN_POLL_LIMIT = 100;  // about five minutes of waiting for the browser's sign-in

const PLACES = { ollama: "on this computer", claude: "with your key", veltrada: "(free, Veltrada)" };

let record = null;
let panel = null;
let corner = null;
let said = "";
let keySaid = "";       // the outcome of the last key change, shown by the key box
let keyRefused = false;
const listeners = new Set();

// fn(record) is called after every new settings record (the Ask view shows the engine).
export function onSettings(fn) {
  listeners.add(fn);
  if (record) fn(record);
  return () => listeners.delete(fn);
}

export function settings() {
  return record;
}

// "claude-sonnet-5-5 with your key", or what is missing before an answer can be had.
export function engineText(r) {
  if (!r) return "";
  // A pinned provider that cannot answer now hands over to Veltrada's answers: say why.
  let why = "";
  if (r.pinned === "ollama" && r.provider !== "ollama") {
    why = r.ollama && r.ollama.running ? "Ollama has no chat model" : "Ollama isn't running on this computer";
  } else if (r.pinned === "claude" && r.provider !== "claude") {
    why = "No Claude key is saved";
  }
  const text = !r.ready
    ? "Not ready: sign in (bottom left), or click AI to use your own AI."
    : "Answers come from " + (r.model || "Claude") + " " + (PLACES[r.provider] || "") + ".";
  return why ? why + ". " + text : text;
}

function accountOf(r) {
  return (r && r.veltrada) || { signed_in: false };
}

function publish(r) {
  record = r;
  for (const fn of listeners) {
    try { fn(r); } catch (e) { console.error(e); }
  }
  drawCorner();
  if (panel && !panel.hidden) drawPanel();
}

export async function refresh() {
  try {
    publish(await getJSON("/qvl/local/ai"));
  } catch (e) {
    said = e.message;
    if (panel && !panel.hidden) drawPanel();
  }
  return record;
}

// POST to a route that answers the settings record. A refused Claude key is no failure of the
// call: the record comes back with `ok` false and the check's sentence in `error`.
async function postForRecord(route, body) {
  let response;
  try {
    response = await fetch(route, {
      method: "POST",
      cache: "no-store",
      headers: { "Content-Type": "application/json", "X-VT-Token": token() },
      body: JSON.stringify(body),
    });
  } catch {
    throw new Error("Veltrada isn't answering. Is the program still running?");
  }
  let answer = null;
  try { answer = await response.json(); } catch { answer = null; }
  if (response.ok && answer && answer.ollama) return answer;
  if (answer && answer.error === "bad_token") throw new Error("This page is out of date. Reload it (Ctrl+R) and try again.");
  throw new Error("That couldn't be changed. Try again.");
}

// A change of the settings or of the key; the answer is the new record.
async function change(body, done) {
  const aboutKey = Object.prototype.hasOwnProperty.call(body, "key");
  try {
    const r = await postForRecord("/qvl/local/ai", body);
    // The key check's sentence stands next to the key box; other outcomes at the panel's foot.
    if (aboutKey) { keySaid = r.error || done || ""; keyRefused = !!r.error; said = ""; } else said = done || "";
    publish(r);
  } catch (e) {
    if (aboutKey) { keySaid = e.message; keyRefused = true; } else said = e.message;
    drawPanel();
  }
}

// The sign-in happens in the default browser: the page goes to the start route, which opens it
// and comes back here; the account then shows once the browser has finished.
function signIn() {
  sessionStorage.setItem("vt-signin-pending", String(Date.now()));
  location.assign(accountOf(record).signin || "/qvl/local/link-start");
}

async function signOut() {
  try {
    const r = await postForRecord("/qvl/local/link-signout", {});
    said = "You're signed out.";
    publish(r);
  } catch (e) {
    said = e.message;
    drawPanel();
  }
}

// After a sign-in was started, look at the account now and then until it says signed in.
function watchSignIn() {
  if (!sessionStorage.getItem("vt-signin-pending")) return;
  let tries = 0;
  const look = async () => {
    const r = await refresh();
    if ((r && accountOf(r).signed_in) || ++tries >= SIGNIN_POLL_LIMIT) {
      sessionStorage.removeItem("vt-signin-pending");
      return;
    }
    setTimeout(look, SIGNIN_POLL_MS);
  };
  setTimeout(look, SIGNIN_POLL_MS);
}

// The account's picture (fetched once by the server), or its initial when there is none or the
// picture cannot be had.
function avatar(account, cls) {
  const initial = (account.name || account.email || "?").trim().charAt(0).toUpperCase();
  const letter = () => h("span." + cls + ".avatar-letter", { "aria-hidden": "true" }, initial || "?");
  if (!account.picture) return letter();
  const img = h("img." + cls, { src: "/qvl/local/avatar", alt: "", width: 24, height: 24 });
  img.addEventListener("error", () => img.replaceWith(letter()));
  return img;
}

function drawCorner() {
  if (!corner) return;
  const account = accountOf(record);
  clear(corner);
  if (!record) return;
  if (account.signed_in) {
    corner.append(h("button.quiet.account-chip", { type: "button", title: "Your Veltrada account", onclick: () => open() },
      avatar(account, "account-picture"), h("span.account-name", null, account.name || account.email || "Signed in")));
  } else {
    corner.append(h("button.account-signin", { type: "button", onclick: signIn }, "Sign in"));
  }
}

function option(value, label, chosen) {
  return h("option", { value, selected: value === chosen }, label);
}

function pinChoice(r) {
  const pins = [
    ["auto", "Automatic (Veltrada's free answers)"],
    ["ollama", "This computer (Ollama)"],
    ["claude", "Claude with your own key"],
    ["veltrada", "Veltrada (free, signed in)"],
  ];
  return h("fieldset.ai-pins", null, h("legend", null, "Answer with"),
    pins.map(([value, label]) => h("label.ai-pin", null,
      h("input", { type: "radio", name: "ai_pin", value, checked: r.pinned === value,
        onchange: () => change({ provider: value }) }), " " + label)));
}

function ollamaPart(r) {
  const o = r.ollama || {};
  const part = h("section.ai-part.ai-ollama", null, h("h3", null, "This computer (Ollama)"));
  if (!o.running) {
    part.append(h("p.muted", null, "Ollama isn't running at " + (o.url || "") + ". Start it, or install it first."),
      o.get ? h("a", { href: o.get, target: "_blank", rel: "noopener" }, "Get Ollama") : null);
    return part;
  }
  if (!(o.models || []).length) {
    part.append(h("p.muted", null, "Ollama is running but has no chat model. Pull one, for example: ollama pull llama3.2"));
    return part;
  }
  const select = h("select", { "aria-label": "Ollama model", onchange: (e) => change({ model: e.target.value }) },
    o.models.map((m) => option(m.name, m.name + (m.size ? " (" + (m.size / 1e9).toFixed(1) + " GB)" : ""), o.model)));
  part.append(h("label", null, "Model ", select));
  return part;
}

function claudePart(r) {
  const c = r.claude || {};
  const part = h("section.ai-part.ai-claude", null, h("h3", null, "Claude with your own key"));
  const key = h("input", { type: "password", name: "claude_key", autocomplete: "off", spellcheck: "false",
    placeholder: c.has_key ? "Paste a new key to replace it" : "sk-ant-…", "aria-label": "Claude API key" });
  const form = h("form.ai-key", { onsubmit: (e) => {
    e.preventDefault();
    const value = key.value.trim();
    if (!value) return;
    keySaid = "Checking the key…";
    keyRefused = false;
    drawPanel();
    change({ key: value }, "The key works and is saved.");
  } }, key, h("button", { type: "submit" }, "Save key"));
  part.append(c.has_key
    ? h("p.ai-masked", null, "Key: ", h("code", null, c.masked || "saved"), " ",
        h("button.quiet.small", { type: "button", onclick: () => change({ key: "" }, "The key is removed.") }, "Remove"))
    : h("p.muted", null, "No key saved. ", c.get ? h("a", { href: c.get, target: "_blank", rel: "noopener" }, "Get a key") : null),
  form, keySaid ? h(keyRefused ? "p.ai-key-said.refused" : "p.ai-key-said", { role: keyRefused ? "alert" : "status" }, keySaid) : null);
  if (c.has_key) {
    part.append(h("label", null, "Model ", h("select", { "aria-label": "Claude model", onchange: (e) => change({ claude_model: e.target.value }) },
      (c.models || []).map((m) => option(m, m, c.model)))));
  }
  return part;
}

function accountPart(r) {
  const account = accountOf(r);
  const part = h("section.ai-part.ai-account", null, h("h3", null, "Veltrada account"));
  if (account.signed_in) {
    part.append(h("p.ai-who", null, avatar(account, "account-picture"),
      h("span", null, h("strong", null, account.name || "Signed in"), account.email ? h("span.muted", null, " " + account.email) : null)),
    h("button.ai-signout", { type: "button", onclick: signOut }, "Sign out"));
  } else {
    part.append(h("p.muted", null, "Sign in with Google to ask for free. Your files stay on this computer."),
      h("button.primary.ai-signin", { type: "button", onclick: signIn }, "Sign in"));
  }
  return part;
}

function drawPanel() {
  if (!panel) return;
  clear(panel);
  panel.append(h("div.ai-head", null, h("h2", null, "AI"),
    h("button.icon-button", { type: "button", "aria-label": "Close", onclick: close }, icon("close"))));
  if (!record) {
    panel.append(h("p.muted", null, said || "Looking at what can answer…"));
    return;
  }
  panel.append(h(record.ready ? "p.ai-engine" : "p.ai-engine.not-ready", null, engineText(record)),
    pinChoice(record), ollamaPart(record), claudePart(record), accountPart(record),
    h("p.ai-said", { role: "status" }, said));
}

export async function open() {
  if (!panel) return;
  // One panel at a time in the top right corner: the cloud backup's gives way.
  const backup = document.getElementById("backup_panel");
  if (backup) backup.hidden = true;
  panel.hidden = false;
  said = "";
  keySaid = "";
  drawPanel();
  await refresh();
  const first = panel.querySelector("input, select, button");
  if (first) first.focus();
}

function close() {
  if (panel) panel.hidden = true;
}

// Builds the top bar's AI button, the panel and the account corner, and reads the settings.
export function mount() {
  if (panel) return;
  panel = h("section.ai-panel", { "aria-label": "AI settings", hidden: true });
  panel.id = "ai_panel";
  corner = h("div.account-corner", { "aria-label": "Account" });
  corner.id = "account_corner";
  document.body.append(panel, corner);
  const button = h("button", { type: "button", title: "Which AI answers your questions", onclick: () => (panel.hidden ? open() : close()) }, "AI");
  button.id = "ai_button";
  document.querySelector(".top-actions").prepend(button);
  document.addEventListener("keydown", (e) => { if (e.key === "Escape" && !panel.hidden) close(); });
  // The cloud backup's button (drawn by its own script, maybe later) takes the corner over.
  document.addEventListener("click", (e) => { if (e.target.closest && e.target.closest("#backup_button")) close(); });
  // Back from the browser's sign-in: look at the account at once.
  window.addEventListener("focus", () => { if (sessionStorage.getItem("vt-signin-pending")) refresh(); });
  // The start route's page goes back in the history; a page kept whole in the browser's cache
  // does not run its scripts again, so the watch starts here too.
  window.addEventListener("pageshow", (e) => { if (e.persisted) { refresh(); watchSignIn(); } });
  refresh();
  watchSignIn();
}
