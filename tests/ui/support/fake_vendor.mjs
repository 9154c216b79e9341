// A stand-in for the vendor web service on 127.0.0.1: the research library's index (gzip for
// the server's cached copy, plain for the feed), its documents' raw files, and 404 for anything
// else. Every request is recorded.
import http from "node:http";
import zlib from "node:zlib";

export const LIBRARY = {
  ok: true,
  targets: {},
  sections: [{ key: "energy", label: "Energy", folders: ["Energy/"] }],
  docs: [
    { id: "solar-review", name: "Solar cells review.md", format: "md", folder: "Energy/Solar", updated: "2025-05-02", added: "2025-04-01" },
    { id: "wind-farms", name: "Wind farms.csv", format: "csv", folder: "Energy/Wind", updated: "2025-03-10", added: "2025-03-01" },
    { id: "grid-note", name: "Grid storage.md", format: "md", folder: "Energy/Grid", added: "2025-06-20" },
    { id: "sleep-study", name: "Sleep and memory.md", format: "md", folder: "Health", updated: "2025-01-15" },
  ],
};

export const RAW = {
  "solar-review": { type: "text/markdown", body: "# Solar cells review\n\nPerovskite cells reached **26 %** efficiency in the lab.\n\n::: Figures are from lab cells, not modules.\n\n:::kpi Studies=42 | Median gain=3.1%\n\n:::bars Perovskite=26% | Silicon=22%\n" },
  "wind-farms": { type: "text/csv", body: "site,capacity_mw\nHorns Rev,406\nHornsea,1218\n" },
  "grid-note": { type: "text/markdown", body: "# Grid storage\n\nBatteries smooth the evening peak.\n" },
  "sleep-study": { type: "text/markdown", body: "# Sleep and memory\n" },
};

// The account of `account.key` (its profile, backup uploads and pages): POST answers of the
// desktop paths, each request's body kept as text.
function accountAnswer(account, pages, req, body) {
  const url = new URL(req.url, "http://127.0.0.1");
  if (req.method !== "POST" || !url.pathname.startsWith("/qvl/public/desktop/")) return null;
  if (url.pathname === "/qvl/public/desktop/backup") return [200, { ok: true }];
  let json = {};
  try { json = JSON.parse(body); } catch { /* not JSON */ }
  // The sign-in's code, handed to the browser by the start page, is traded for the key once.
  if (url.pathname === "/qvl/public/desktop/exchange") {
    if (!account.code || json.code !== account.code) return [400, { error: "bad_code" }];
    account.code = "";
    return [200, { key: account.key }];
  }
  if (json.key !== account.key) return [401, { error: "bad_key" }];
  if (url.pathname === "/qvl/public/desktop/me") return [200, { email: account.email, name: account.name, picture: "" }];
  if (url.pathname !== "/qvl/public/desktop/mypages") return null;
  if (json.op === "publish") {
    const slug = json.folder.split("/").pop().toLowerCase();
    pages.set(json.folder, { slug, link: "/p/" + slug, visibility: json.visibility, allowed_emails: json.allowed_emails });
    return [200, { ok: true, link: "/p/" + slug, page: pages.get(json.folder) }];
  }
  if (json.op === "for-folder") return [200, { page: pages.get(json.folder) || null, can_invite: true }];
  if (json.op === "delete") {
    for (const [folder, page] of pages) if (page.slug === json.slug) pages.delete(folder);
    return [200, { ok: true }];
  }
  return [400, { error: "bad_op" }];
}

// With `down`, every request is answered 503, as by a service that is away. With `account`
// ({key, email, name, code}), the desktop account paths answer for that key, and with `code`
// the sign-in start page signs in at once. `library` replaces the research library's index.
export async function startFakeVendor({ down = false, account = null, library = LIBRARY } = {}) {
  const requests = [];
  const pages = new Map();
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks).toString("latin1");
    requests.push({ method: req.method, url: req.url, body });
    const answer = !down && account ? accountAnswer(account, pages, req, body) : null;
    if (answer) {
      res.writeHead(answer[0], { "Content-Type": "application/json" });
      res.end(JSON.stringify(answer[1]));
      return;
    }
    if (down) {
      res.writeHead(503, { "Content-Type": "application/json" });
      res.end('{"error": "unavailable"}');
      return;
    }
    const url = new URL(req.url, "http://127.0.0.1");
    // The vendor's sign-in page, where the user has signed in at once: back to the program's
    // callback with the state it was given and the account's one-time code.
    if (req.method === "GET" && url.pathname === "/qvl/public/desktop/start" && account && account.code) {
      const back = new URL(url.searchParams.get("cb"));
      back.searchParams.set("state", url.searchParams.get("state") || "");
      back.searchParams.set("code", account.code);
      res.writeHead(302, { Location: back.toString() });
      res.end();
      return;
    }
    // The hosted answer over given sources (the tracking screen's summary report).
    if (req.method === "POST" && url.pathname === "/qvl/public/desktop/ask") {
      let asked = null;
      try { asked = JSON.parse(body); } catch { asked = null; }
      const known = asked && typeof asked.key === "string" && asked.key.length > 0;
      res.writeHead(known ? 200 : 401, { "Content-Type": "application/json" });
      res.end(JSON.stringify(known ? { answer: "## In one paragraph\nThe kept items agree." } : { error: "bad_key" }));
      return;
    }
    if (req.method === "GET" && url.pathname === "/qvl/public/research") {
      const body = Buffer.from(JSON.stringify(library));
      if (url.searchParams.get("gz") === "1") {
        res.writeHead(200, { "Content-Type": "application/octet-stream" });
        res.end(zlib.gzipSync(body));
      } else {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(body);
      }
      return;
    }
    const doc = /^\/qvl\/public\/research\/doc\/([^/]+)\/raw$/.exec(url.pathname);
    if (req.method === "GET" && doc && RAW[decodeURIComponent(doc[1])]) {
      const { type, body } = RAW[decodeURIComponent(doc[1])];
      res.writeHead(200, { "Content-Type": type });
      res.end(body);
      return;
    }
    res.writeHead(404, { "Content-Type": "application/json" });
    res.end('{"error": "not_found"}');
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: "http://127.0.0.1:" + server.address().port,
    requests,
    pages,
    count: (path) => requests.filter((r) => r.url.split("?")[0] === path).length,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
