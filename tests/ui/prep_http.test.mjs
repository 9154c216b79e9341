// The Prep data screen's web API pieces: a starter template makes a flow, a pasted curl
// command becomes a ready source step (its sample shown, its login in the form), and a flow
// from that step sends its rows to another API in batches, run from the screen.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { startWorkspace, skipUnlessReady } from "./support/harness.mjs";

skipUnlessReady();
const open = [];
after(async () => { for (const c of open) await c(); });

// A web API on 127.0.0.1: two pages of users behind a bearer token, and a sink that keeps
// what it is sent.
async function startApi() {
  const received = [];
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (c) => { body += c; });
    req.on("end", () => {
      const url = new URL(req.url, "http://127.0.0.1");
      if (url.pathname === "/sink") {
        received.push(JSON.parse(body));
        res.writeHead(201).end();
        return;
      }
      if (req.headers.authorization !== "Bearer ui-token-1") { res.writeHead(401, { "Content-Type": "application/json" }).end("{}"); return; }
      const page = Number(url.searchParams.get("page") || "1");
      const users = [0, 1, 2].map((i) => ({ id: page * 10 + i, name: "user " + (page * 10 + i) }));
      const answer = { users, ...(page < 2 ? { next: "http://127.0.0.1:" + server.address().port + "/users?page=2" } : {}) };
      res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(answer));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: "http://127.0.0.1:" + server.address().port, received, close: () => new Promise((r) => server.close(r)) };
}

test("a template, a pasted curl command made a step, and rows sent to another API in batches", async () => {
  const api = await startApi();
  const ws = await startWorkspace("prep-http");
  open.push(() => ws.close(), () => api.close());
  const { page } = ws;
  await ws.open("#prep");

  // The starter flows sit beside New flow; one makes a flow of its steps.
  await page.waitForSelector("#view_prep .prep-template");
  assert.deepEqual(await page.$$eval("#view_prep .prep-template strong", (els) => els.map((e) => e.textContent)),
    ["API to spreadsheet", "Database to file", "Clean a CSV"]);
  await page.click("#view_prep .prep-template[data-template-id='clean-csv']");
  await page.waitForSelector("#view_prep .prep-editor");
  assert.equal(await page.inputValue("#view_prep input.prep-flow-title"), "Clean a CSV");
  assert.equal(await page.locator("#view_prep .prep-step").count(), 4);

  await page.click("#view_prep button:has-text('All flows')");
  await page.fill("#view_prep input.prep-new-name", "Users out");
  await page.click("#view_prep button:has-text('New flow')");
  await page.waitForSelector("#view_prep .prep-editor");

  // A curl command pasted in the box: its sample, then a ready step with the login in its form.
  await page.fill("#view_prep textarea[aria-label='Paste a source']", `curl -H 'Authorization: Bearer ui-token-1' ${api.url}/users`);
  await page.click("#view_prep .prep-probe button:has-text('Try it')");
  await page.waitForSelector("#view_prep .prep-probe-sample");
  assert.match(await page.textContent("#view_prep .prep-probe-sample .prep-facts"), /3 sample row\(s\) · 2 column\(s\) · more pages by next_url/);
  assert.match(await page.textContent("#view_prep .prep-probe-sample tbody"), /user 11/);
  await page.click("#view_prep .prep-probe button:has-text('Use this step')");
  assert.equal(await page.inputValue("#view_prep input[aria-label='API address']"), api.url + "/users");
  assert.equal(await page.inputValue("#view_prep select[aria-label='Login']"), "bearer");
  assert.equal(await page.inputValue("#view_prep input[aria-label='Token']"), "ui-token-1");
  assert.equal(await page.getAttribute("#view_prep input[aria-label='Token']", "type"), "password");
  assert.equal(await page.inputValue("#view_prep select[aria-label='Pages']"), "next_url");

  // A text that answers nothing shows the sentence.
  await page.fill("#view_prep textarea[aria-label='Paste a source']", "   ");
  await page.click("#view_prep .prep-probe button:has-text('Try it')");
  assert.equal(await page.textContent("#view_prep .prep-probe .prep-problem"), "Paste an API address, a curl command, or a database URL.");

  // The sink: batches of 4 wrapped under a key.
  await page.selectOption("#view_prep select[aria-label='Kind of step']", { label: "Send to an API" });
  await page.click("#view_prep button:has-text('Add step')");
  await page.fill("#view_prep input[aria-label='API address']", api.url + "/sink");
  assert.equal(await page.isHidden("#view_prep input[aria-label='Batch size']"), true);
  await page.selectOption("#view_prep select[aria-label='Send']", "batch");
  await page.fill("#view_prep input[aria-label='Batch size']", "4");
  await page.fill("#view_prep input[aria-label='Wrap key']", "users");
  await page.click("#view_prep .prep-head button:text-is('Save')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-state")?.textContent === "Saved");
  await ws.shot("editor");

  const id = await page.evaluate(() => decodeURIComponent(location.hash.split("/")[1]));
  const stored = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(id))).body;
  assert.deepEqual(stored.activities.map((a) => [a.activityType, a.dependencies]), [["http_request", []], ["http_sink", ["step_1"]]]);
  assert.equal(JSON.stringify(stored).includes("ui-token-1"), false);
  assert.deepEqual(stored.activities[1].settings, { url: api.url + "/sink", request_type: "POST", send_as: "batch", batch_size: 4, wrap_key: "users" });

  await page.click("#view_prep .prep-head button:text-is('Run')");
  await page.waitForSelector("#view_prep .prep-live-head.done", { timeout: 30000 });
  assert.deepEqual(api.received.map((b) => b.users.length), [4, 2]);
  assert.deepEqual(api.received[0].users[0], { id: 10, name: "user 10" });
  assert.deepEqual(ws.errors.map(String), []);
  assert.deepEqual(ws.outside, []);
});
