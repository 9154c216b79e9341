// One workspace for a browser test: the real program (VT_NO_WINDOW) on a free port with a
// temporary home folder and user home, a fake vendor for the research library, and the system's
// Chromium driven by playwright-core. The browser may reach only 127.0.0.1: any other address
// the page asks for is refused and recorded, so that a library missing from the vendor map
// shows up as a failure instead of a call to the internet.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import crypto from "node:crypto";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { startFakeVendor } from "./fake_vendor.mjs";

export const SKIP_CODE = 77;

const BIN_DIR = process.env.VT_BIN_DIR;
const MODULES = process.env.VT_UI_NODE_MODULES;
const SCREENS = process.env.VT_UI_SCREENS || path.join(os.tmpdir(), "vt-ui-screens");

export function findOnPath(names) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch { /* next */ }
    }
  }
  return null;
}

// Ends the process with CTest's skip code when the browser or the page's libraries are missing.
export function skipUnlessReady() {
  const chromium = findOnPath(["chromium", "chromium-browser"]);
  if (!chromium) {
    console.log("SKIP: no chromium on PATH (scripts/setup installs it)");
    process.exit(SKIP_CODE);
  }
  if (!BIN_DIR || !MODULES) throw new Error("VT_BIN_DIR and VT_UI_NODE_MODULES must be set (run through CTest)");
  if (!fs.existsSync(path.join(BIN_DIR, "ui", "vendor", "map.json"))) {
    throw new Error("ui/vendor is missing beside the program: run scripts/setup, then build again");
  }
  return chromium;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

async function startServer(env, logFile) {
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const out = fs.openSync(logFile, "w");
    const child = spawn(path.join(BIN_DIR, "veltrada"), [], {
      env: { ...env, VT_LOCAL_PORT: String(port) },
      stdio: ["ignore", "pipe", out],
    });
    let stdout = "";
    const ready = await new Promise((resolve) => {
      const timer = setTimeout(() => resolve(false), 15000);
      child.stdout.on("data", (d) => {
        stdout += d;
        if (stdout.includes("Veltrada local on")) { clearTimeout(timer); resolve(true); }
      });
      child.once("exit", () => { clearTimeout(timer); resolve(false); });
    });
    fs.closeSync(out);
    if (ready) return { child, port };
    child.kill("SIGKILL");
  }
  throw new Error("the server did not start:\n" + fs.readFileSync(logFile, "utf8"));
}

// setup({home, my, user, root}) writes files before the program starts; options.vendorDown
// starts the fake vendor answering 503, options.account ({key, email, name, code}) gives it an
// account, options.library its research index; options.env adds settings of the program (Google Places is a dead address unless it
// names a fake). Returns the workspace.
export async function startWorkspace(name, setup, options = {}) {
  const chromiumPath = skipUnlessReady();
  const { chromium } = createRequire(path.join(MODULES, "index.js"))("playwright-core");
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "vt-ui-" + name + "-"));
  const dirs = { root, home: path.join(root, "home"), user: path.join(root, "user") };
  dirs.my = path.join(dirs.home, "My Veltrada");
  fs.mkdirSync(dirs.my, { recursive: true });
  fs.mkdirSync(dirs.user, { recursive: true });
  if (setup) await setup(dirs);

  const vendor = await startFakeVendor({ down: !!options.vendorDown, account: options.account || null, ...(options.library ? { library: options.library } : {}) });
  const token = crypto.randomBytes(18).toString("base64url");
  const server = await startServer({
    ...process.env,
    HOME: dirs.user,
    VT_NO_WINDOW: "1",
    VT_LOCAL_HOME: dirs.home,
    VT_LOCAL_TOKEN: token,
    VT_REMOTE: vendor.url,
    VT_OLLAMA: "http://127.0.0.1:9",
    VT_ANTHROPIC_URL: "http://127.0.0.1:9",
    VT_PLACES_URL: "http://127.0.0.1:9",
    ...(options.env || {}),
  }, path.join(root, "server.log"));
  const base = "http://localhost:" + server.port;

  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, acceptDownloads: true });
  const outside = [];
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    // The browser's own pages (its PDF viewer) are not the network.
    if (url.protocol !== "http:" && url.protocol !== "https:") return route.continue();
    if (url.hostname === "localhost" || url.hostname === "127.0.0.1") return route.continue();
    outside.push(route.request().url());
    return route.abort();
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  // A script that the page's Content-Security-Policy blocks counts as an error of the page.
  // Inline event handlers are left out: the page's scripts attach none, and those of hostile
  // documents (a Markdown file's <img onerror>) are meant to be blocked as the sanitiser parses them.
  page.on("console", (m) => {
    const text = m.text();
    if (m.type() === "error" && text.includes("Content Security Policy") && !text.includes("inline event handler"))
      errors.push(new Error(text));
  });
  fs.mkdirSync(SCREENS, { recursive: true });

  const ws = {
    ...dirs, page, context, browser, vendor, token, base, errors, outside,
    // Opens the page at a hash and waits for the first content (the boot spinner is gone).
    async open(hash = "#warehouse") {
      await page.goto(base + "/workspace" + hash);
      await page.waitForSelector("#vtl_boot", { state: "detached" });
    },
    async shot(label) {
      const file = path.join(SCREENS, name + "-" + label + ".png");
      await page.screenshot({ path: file });
      return file;
    },
    // A call to the server as the page makes it (token routes get the token).
    async call(method, route, body) {
      const r = await fetch(base + route, {
        method,
        headers: { "X-VT-Token": token, "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return { status: r.status, body: await r.json().catch(() => null) };
    },
    serverLog: () => fs.readFileSync(path.join(root, "server.log"), "utf8"),
    // The rows of the document list drawn now (only those in view are in the page).
    rowNames: () => page.$$eval("#view_warehouse .vrow:not([hidden]) .name-text", (els) => els.map((e) => e.textContent)),
    async close() {
      await browser.close().catch(() => {});
      server.child.kill("SIGKILL");
      await vendor.close();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
  return ws;
}

// Puts a file (text or bytes) at a path, making its folders.
export function put(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

// Clicks the document list's row of `name`. The list reuses its row elements, and a redraw
// between finding the row and clicking it leaves the click waiting on a hidden element; finding
// the row again mends that.
export async function clickDocumentRow(page, name) {
  const row = `#view_warehouse .vrow:not([hidden]) .name-text:text-is("${name}")`;
  for (let attempt = 1; ; attempt++) {
    try {
      await page.click(row, { timeout: 5000 });
      return;
    } catch (e) {
      if (attempt >= 4) throw e;
    }
  }
}

// Types `name` into the document list's filter and clicks its row once the list shows only
// matching rows.
export async function openDocument(page, name) {
  await page.fill("#view_warehouse input.filter", name);
  await page.waitForFunction((n) => {
    const shown = [...document.querySelectorAll("#view_warehouse .vrow:not([hidden]) .name-text")];
    return shown.length > 0 && shown.every((e) => e.textContent.toLowerCase().includes(n.toLowerCase()));
  }, name);
  await clickDocumentRow(page, name);
}
