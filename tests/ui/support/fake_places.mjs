// A stand-in for the Google Places API (New) Text Search on 127.0.0.1. It takes one key (others
// get Google's "API key not valid"), answers key checks (field mask "places.id") and answers
// review searches by their query text, an empty list for any other. `hold()` makes searches
// wait until the returned function is called. Every request is recorded.
import http from "node:http";

export const GOOD_KEY = "AIzaSyUI-test-key-0123456789-wxyz";

export async function startFakePlaces({ answers = {} } = {}) {
  const requests = [];
  let held = null;
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (d) => { body += d; });
    req.on("end", async () => {
      const request = { method: req.method, url: req.url, headers: req.headers, body };
      requests.push(request);
      const send = (status, value) => {
        res.writeHead(status, { "Content-Type": "application/json" });
        res.end(JSON.stringify(value));
      };
      if (req.method !== "POST" || req.url !== "/v1/places:searchText") return send(404, { error: { code: 404, message: "no such method" } });
      if (req.headers["x-goog-api-key"] !== GOOD_KEY) {
        return send(400, { error: { code: 400, message: "API key not valid. Please pass a valid API key.", status: "INVALID_ARGUMENT" } });
      }
      if (req.headers["x-goog-fieldmask"] === "places.id") return send(200, { places: [{ id: "ChIJcheck" }] });
      if (held) await held;
      let query = "";
      try { query = JSON.parse(body).textQuery; } catch { /* no JSON: no answer of its own */ }
      send(200, { places: answers[query] || [] });
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: "http://127.0.0.1:" + server.address().port,
    requests,
    searches: () => requests.filter((r) => r.headers["x-goog-fieldmask"] !== "places.id"),
    hold() {
      let release;
      held = new Promise((resolve) => { release = resolve; });
      return () => { held = null; release(); };
    },
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
