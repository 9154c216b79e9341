// Renders one web page in the machine's Chromium and prints the rendered HTML (UTF-8) on
// standard output; exit status 0 only then.
//
//   node render_page.mjs <address> <navigation budget in ms>
//
// The browser never reaches the network by itself. Every request it makes (the page, its
// redirects, scripts, images, fetches, frames) is intercepted and passes the same tests as the
// program's own fetches: http or https, port 80 or 443, no blocked site, and a host whose every
// address is public. An allowed request is then made from here, connected only to the
// addresses that were vetted, so a name cannot be re-resolved to a private address in between;
// a refused one is aborted. Redirects are followed here, one hop at a time, each hop passing the
// tests before it is asked (the browser is never handed a redirect: it would follow one on its
// own, past the interception). The page itself is fetched first so that the browser opens it at
// its final address. WebSockets and service workers are refused outright; Chromium resolves no
// name itself, sends anything it would connect to by itself to a proxy that does not exist, and
// WebRTC may not open UDP connections.
//
// The browser is started through render_browser beside this script, which has the kernel kill
// it when this script ends: a render stopped at its time limit leaves no browser behind.
import { createRequire } from "node:module";
import { lookup } from "node:dns/promises";
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");

const MAX_BODY_BYTES = 8 * 1024 * 1024;
const MAX_REDIRECTS = 30;
const REDIRECTS = new Set([301, 302, 303, 307, 308]);
const DEFAULT_BLOCKED = ["reddit.com", "redd.it", "youtube.com", "youtu.be",
                         "g2.com", "capterra.com", "trustpilot.com", "yelp.com"];
// The system's trust store, as the program's own fetches use it.
const CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

function blockedDomains() {
  const setting = process.env.TRACK_BLOCKED;
  if (setting === undefined) return DEFAULT_BLOCKED;
  return setting.split(",").map((d) => d.trim().toLowerCase()).filter((d) => d);
}

// IPv4 ranges that are not globally reachable web hosts.
const REFUSED_V4 = new net.BlockList();
for (const [network, prefix] of [
  ["0.0.0.0", 8], ["10.0.0.0", 8], ["100.64.0.0", 10], ["127.0.0.0", 8], ["169.254.0.0", 16],
  ["172.16.0.0", 12], ["192.0.0.0", 24], ["192.0.2.0", 24], ["192.88.99.0", 24],
  ["192.168.0.0", 16], ["198.18.0.0", 15], ["198.51.100.0", 24], ["203.0.113.0", 24],
  ["224.0.0.0", 4], ["240.0.0.0", 4]]) {
  REFUSED_V4.addSubnet(network, prefix, "ipv4");
}

// The 16 bytes of an IPv6 address.
function v6Bytes(text) {
  let [head, tail] = text.includes("::") ? text.split("::") : [text, null];
  const part = (s) => (s ? s.split(":") : []);
  let left = part(head);
  let right = tail === null ? [] : part(tail);
  const last = (tail === null ? left : right).at(-1) || "";
  let v4 = null;
  if (last.includes(".")) {
    v4 = last.split(".").map(Number);
    if (tail === null) left = left.slice(0, -1); else right = right.slice(0, -1);
  }
  const groups = 8 - (v4 ? 2 : 0);
  const fill = tail === null ? [] : Array(groups - left.length - right.length).fill("0");
  const words = [...left, ...fill, ...right].map((w) => parseInt(w, 16));
  const bytes = [];
  for (const w of words) bytes.push(w >> 8, w & 0xff);
  if (v4) bytes.push(...v4);
  return bytes;
}

function publicV6(text) {
  const b = v6Bytes(text);
  if (b.length !== 16 || b.some((x) => Number.isNaN(x))) return false;
  // NAT64 (64:ff9b::/96) is as public as the IPv4 address it carries.
  const nat64 = [0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0];
  if (nat64.every((x, i) => b[i] === x)) return publicIp(b.slice(12).join("."));
  if ((b[0] & 0xe0) !== 0x20) return false;                                 // outside 2000::/3
  if (b[0] === 0x20 && b[1] === 0x01 && (b[2] & 0xfe) === 0x00) return false; // 2001::/23
  if (b[0] === 0x20 && b[1] === 0x01 && b[2] === 0x0d && b[3] === 0xb8) return false; // 2001:db8::/32
  if (b[0] === 0x20 && b[1] === 0x02) return false;                         // 6to4
  if (b[0] === 0x3f && b[1] === 0xff && (b[2] & 0xf0) === 0x00) return false; // 3fff::/20
  return true;
}

function publicIp(address) {
  const plain = address.split("%")[0];
  if (net.isIPv4(plain)) return !REFUSED_V4.check(plain, "ipv4");
  if (net.isIPv6(plain)) return publicV6(plain);
  return false;
}

// The addresses a request to `url` may connect to, or why there are none.
async function vet(url) {
  if (url.protocol !== "http:" && url.protocol !== "https:") return { reason: "scheme" };
  if (url.port !== "" && url.port !== "80" && url.port !== "443") return { reason: "port" };
  const host = url.hostname.replace(/^\[|\]$/g, "").toLowerCase();
  if (!host) return { reason: "host" };
  for (const domain of blockedDomains()) {
    if (host === domain || host.endsWith("." + domain)) return { reason: "blocked" };
  }
  if (host === "localhost" || host.endsWith(".local") || host.endsWith(".internal")) {
    return { reason: "not public" };
  }
  let found;
  try {
    found = net.isIP(host) ? [{ address: host, family: net.isIP(host) }]
                           : await lookup(host, { all: true, verbatim: true });
  } catch {
    return { reason: "does not resolve" };
  }
  if (found.length === 0 || !found.every((a) => publicIp(a.address))) return { reason: "not public" };
  return { host, addresses: found };
}

const HOP_HEADERS = new Set(["connection", "host", "content-length", "accept-encoding",
                             "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"]);

// Makes one request from here, connected only to the vetted addresses; the answer as it came,
// its body capped.
function fetchPinned({ method, headers: asked, body }, url, verdict, budgetMs) {
  return new Promise((resolve, reject) => {
    const headers = {};
    for (const [name, value] of Object.entries(asked)) {
      if (!HOP_HEADERS.has(name.toLowerCase())) headers[name] = value;
    }
    const pinned = (hostname, options, callback) => {
      if (typeof options === "function") callback = options;
      const list = verdict.addresses.map((a) => ({ address: a.address, family: a.family }));
      if (options && options.all) callback(null, list);
      else callback(null, list[0].address, list[0].family);
    };
    const secure = url.protocol === "https:";
    const options = {
      method,
      hostname: verdict.host,
      port: url.port || (secure ? 443 : 80),
      path: url.pathname + url.search,
      headers,
      lookup: pinned,
      timeout: budgetMs,
      agent: false,
    };
    if (secure) {
      if (!net.isIP(verdict.host)) options.servername = verdict.host;
      if (fs.existsSync(CA_BUNDLE)) options.ca = fs.readFileSync(CA_BUNDLE);
    }
    const outgoing = (secure ? https : http).request(options, (answer) => {
      const pieces = [];
      let size = 0;
      answer.on("data", (piece) => {
        size += piece.length;
        if (size > MAX_BODY_BYTES) {
          answer.destroy(new Error("body too large"));
          return;
        }
        pieces.push(piece);
      });
      answer.on("end", () => {
        const out = {};
        for (const [name, value] of Object.entries(answer.headers)) {
          if (HOP_HEADERS.has(name) || name === "content-encoding") continue;
          out[name] = Array.isArray(value) ? value.join("\n") : String(value);
        }
        resolve({ status: answer.statusCode, headers: out, body: Buffer.concat(pieces) });
      });
      answer.on("error", reject);
    });
    outgoing.on("timeout", () => outgoing.destroy(new Error("timed out")));
    outgoing.on("error", reject);
    if (body) outgoing.write(body);
    outgoing.end();
  });
}

// The request and its redirects, each hop vetted before it is asked; the last answer and its
// address, or nothing when a hop is refused or there are too many.
async function fetchFollowing(asked, url, budgetMs) {
  let hop = { ...asked };
  for (let redirects = 0; ; ++redirects) {
    const verdict = await vet(url);
    if (!verdict.addresses) return null;
    const answer = await fetchPinned(hop, url, verdict, budgetMs);
    const location = answer.headers.location;
    if (!REDIRECTS.has(answer.status) || !location) return { url, answer };
    if (redirects === MAX_REDIRECTS) return null;
    try {
      url = new URL(location, url);
    } catch {
      return null;
    }
    // As browsers do: 303, and 301 or 302 after a POST, go on as GET without the body.
    if (answer.status === 303 || ((answer.status === 301 || answer.status === 302) && hop.method === "POST")) {
      hop = { method: "GET", headers: hop.headers, body: null };
    }
  }
}

function findChromium() {
  const named = process.env.CHROMIUM_BIN;
  if (named) return named;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

async function main() {
  const [address, budgetText] = process.argv.slice(2);
  const budgetMs = Number.parseInt(budgetText, 10) > 0 ? Number.parseInt(budgetText, 10) : 22000;
  const executablePath = findChromium();
  if (!address || !executablePath) return 2;
  const args = [
    "--disable-gpu",
    "--host-resolver-rules=MAP * ~NOTFOUND",
    // Connections the interception does not see (preconnects, for one) go to a proxy whose
    // name resolves nowhere, so they never leave; the loopback is not exempt.
    "--proxy-server=http://no-proxy.invalid:1",
    "--proxy-bypass-list=<-loopback>",
    "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
  ];
  // Chromium's own sandbox cannot run as the superuser; everyone else keeps it.
  if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
  const launcher = path.join(path.dirname(fileURLToPath(import.meta.url)), "render_browser");
  const browser = await chromium.launch({
    executablePath: launcher,
    env: { ...process.env, VT_RENDER_BROWSER: executablePath },
    headless: true,
    args,
  });
  try {
    const context = await browser.newContext({ serviceWorkers: "block" });
    await context.routeWebSocket(/.*/, (socket) => socket.close());
    // The page at its final address, fetched before the browser asks for it.
    let opened = null;
    try {
      opened = await fetchFollowing({ method: "GET", headers: { accept: "text/html,*/*" }, body: null },
                                    new URL(address), budgetMs);
    } catch {
      opened = null;
    }
    if (!opened) return 1;
    await context.route("**/*", async (route) => {
      const request = route.request();
      if (opened && request.url() === opened.url.href && request.isNavigationRequest()) {
        const { answer } = opened;
        opened = null;
        return route.fulfill(answer).catch(() => {});
      }
      let url;
      try {
        url = new URL(request.url());
      } catch {
        return route.abort("blockedbyclient");
      }
      try {
        const asked = { method: request.method(), headers: request.headers(), body: request.postDataBuffer() };
        const got = await fetchFollowing(asked, url, budgetMs);
        if (!got) return await route.abort("blockedbyclient");
        return await route.fulfill(got.answer);
      } catch {
        return route.abort("failed").catch(() => {});
      }
    });
    const page = await context.newPage();
    await page.goto(opened.url.href, { waitUntil: "load", timeout: budgetMs });
    // Give the page's scripts the rest of a short while to settle.
    await page.waitForLoadState("networkidle", { timeout: Math.min(5000, budgetMs) }).catch(() => {});
    const html = await page.content();
    if (!html) return 1;
    await new Promise((done) => process.stdout.write(html, "utf8", done));
    return 0;
  } finally {
    await browser.close().catch(() => {});
  }
}

main().then(
  (status) => process.exit(status),
  () => process.exit(1),
);
