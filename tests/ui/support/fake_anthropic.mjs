// A stand-in for Anthropic's Messages API on 127.0.0.1: every POST /v1/messages with the
// accepted key answers `text` as Claude's reply with the given token usage; another key gets
// 401. Every request is recorded.
import http from "node:http";

export async function startFakeAnthropic({ key, text, usage = { input_tokens: 700, output_tokens: 2000 } }) {
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (d) => { body += d; });
    req.on("end", () => {
      requests.push({ method: req.method, path: req.url, headers: req.headers, body });
      const send = (status, answer) => {
        res.writeHead(status, { "Content-Type": "application/json" });
        res.end(JSON.stringify(answer));
      };
      if (req.method !== "POST" || req.url !== "/v1/messages") return send(404, { type: "error", error: { type: "not_found_error", message: "Not found" } });
      if (req.headers["x-api-key"] !== key) return send(401, { type: "error", error: { type: "authentication_error", message: "invalid x-api-key" } });
      send(200, { id: "msg_1", type: "message", role: "assistant", content: [{ type: "text", text }], usage });
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: "http://127.0.0.1:" + server.address().port,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
