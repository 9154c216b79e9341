// The Prep data screen tells the truth about what it shows: previews say they ran on a sample
// (loudest on totals), a run that saves nothing says so, run counts read as counts, no "null" or
// "[object Object]" anywhere in runs, their details or the connection form; the file picker
// offers the linked folders; a CSV in the Documents viewer starts a flow that reads it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, put, skipUnlessReady } from "./support/harness.mjs";
import { addStep, addGroup, preview, newFlow } from "./support/prep_page.mjs";

skipUnlessReady();
const open = [];
after(async () => { for (const ws of open) await ws.close(); });

const SAMPLE_LABEL = "Preview of the first 200 rows of each source: counts and totals are for these rows.";
const REGIONS = ["North", "South", "East", "West"];
const BIG = "region,amount\n" + Array.from({ length: 250 }, (_, i) => REGIONS[i % 4] + "," + (i + 1)).join("\n") + "\n";
const NOT_SHOWN = /null|undefined|\[object Object\]|NaN/;

async function workspace(name) {
  const ws = await startWorkspace(name, ({ my, user, home }) => {
    put(path.join(my, "sales.csv"), BIG);
    put(path.join(user, "Shared", "linked.csv"), "a,b\n1,2\n");
    put(path.join(home, "config.json"), JSON.stringify({ folders: [{ path: path.join(user, "Shared") }] }));
  });
  open.push(ws);
  return ws;
}

test("samples are labelled, a run without a destination says nothing was saved, linked folders are offered", async () => {
  const ws = await workspace("prep-honest");
  const { page } = ws;
  await ws.open("#prep");
  await newFlow(page, "Totals");

  // The picker: the My folder's files and the linked folder, walked into and back.
  await addStep(page, "Read a file");
  await page.waitForSelector("#view_prep .prep-file.dir:has-text('Shared')");
  assert.equal(await page.$$eval("#view_prep .prep-file.dir .icon", (e) => e.length), 1, "folders carry the SVG icon");
  assert.doesNotMatch(await page.textContent("#view_prep .prep-files"), /\p{Extended_Pictographic}/u);
  await page.click("#view_prep .prep-file.dir:has-text('Shared')");
  await page.waitForSelector("#view_prep .prep-file:has-text('linked.csv')");
  await page.click("#view_prep .prep-file.up");
  await page.click("#view_prep .prep-file:has-text('sales.csv')");

  // A source's preview: the sample's rows, labelled as such.
  await preview(page);
  assert.equal(await page.textContent("#view_prep .prep-preview .prep-sample"), SAMPLE_LABEL);
  assert.equal(await page.isVisible("#view_prep .prep-preview .prep-sample.aggregate"), false);
  assert.match(await page.textContent("#view_prep .prep-preview .prep-facts"), /^200 rows/);

  // Totals of a sample differ from a run's: their label stands out.
  await addGroup(page, { by: "region", total: "SUM", of: "amount", as: "total" });
  await preview(page);
  assert.equal(await page.textContent("#view_prep .prep-preview .prep-sample.aggregate"), SAMPLE_LABEL);
  await ws.shot("aggregate-sample");

  // The run reads all 250 rows, saves nothing and says so; the runs table shows counts.
  await page.click("#view_prep .prep-head button:text-is('Run')");
  await page.waitForSelector("#view_prep .prep-live-head.done", { timeout: 30000 });
  assert.match(await page.textContent("#view_prep .prep-live .prep-nothing-saved"), /^Nothing was saved/);
  await page.waitForSelector("#view_prep .prep-run.done");
  assert.equal(await page.textContent("#view_prep .prep-run.done .prep-run-rows"), "250 read");
  for (const part of [".prep-live", ".prep-run-list"]) assert.doesNotMatch(await page.textContent("#view_prep " + part), NOT_SHOWN, part);
  await ws.shot("nothing-saved");

  // The connection form holds no "null" either.
  await page.click("#view_prep button:has-text('All flows')");
  await page.click("#view_prep button:has-text('Add a connection')");
  await page.waitForSelector("#view_prep button:has-text('Save connection')");
  const form = await page.$eval("#view_prep button:has-text('Save connection')", (b) => {
    const f = b.closest("form") || b.parentElement.parentElement;
    return { text: f.textContent, values: [...f.querySelectorAll("input")].map((e) => e.value) };
  });
  assert.doesNotMatch(form.text, NOT_SHOWN);
  assert.ok(form.values.every((v) => !NOT_SHOWN.test(v)), form.values.join(" | "));
  assert.deepEqual(ws.errors.map(String), []);
});

test("the list of flows shows a run that happened while it was open", async () => {
  const ws = await workspace("prep-refresh");
  const { page } = ws;
  const made = await ws.call("POST", "/qvl/local/dataprep/flow", { flow: { name: "Nightly", schedule: {},
    activities: [{ operatorId: "read", activityType: "file", settings: { path: "My Veltrada/sales.csv" } }] } });
  await ws.open("#prep");
  await page.waitForSelector("#view_prep .prep-flows .prep-last:text-is('Never run')");
  // A run the screen did not start (as the schedule starts them).
  const run = await ws.call("POST", "/qvl/local/dataprep/run", { id: made.body.id });
  assert.equal(run.status, 200);
  await page.waitForSelector("#view_prep .prep-flows .prep-last:text-matches('^Succeeded')", { timeout: 30000 });
  assert.deepEqual(ws.errors.map(String), []);
});

test("run records of every shape render without null or [object Object]", async () => {
  const ws = await workspace("prep-runs");
  const { page } = ws;
  const made = await ws.call("POST", "/qvl/local/dataprep/flow", { flow: { name: "Shapes", activities: [], schedule: {} } });
  const id = made.body.id;
  // The server's answers for this flow's runs, as a table of shapes a record can have.
  const cases = [
    { run: { id: "r1", status: "done", started: "2026-01-02T09:30:00", ms: 1200, rows: { read: 1200, written: 1100 }, trigger: "schedule" }, rows: "1,200 read, 1,100 written" },
    { run: { id: "r2", status: "done", started: "2026-01-02T09:31:00", ms: null, rows: { read: 5 }, trigger: null }, rows: "5 read" },
    { run: { id: "r3", status: "failed", started: null, ms: 3, rows: null, error: null }, rows: "" },
    { run: { id: "r4", status: null, started: "2026-01-02T09:33:00", rows: 7 }, rows: "7 rows" },
    { run: { id: "r5", status: "done", rows: {}, error: "" }, rows: "" },
    { run: { id: "r6", status: "done", rows: { read: 3, written: 0, rejected: 2 } }, rows: "3 read, 0 written, 2 rejected" },
  ];
  const details = {
    id: "r3", status: "failed", started: null, error: "Step Read: the file is gone", rows: { read: null },
    order: ["read", "keep"],
    steps: {
      read: { name: null, status: "failed", row_count: null, rows_written: null, path: null, error: "the file is gone" },
      keep: { name: "Keep rows", status: null, row_count: 4, rows_read: null },
    },
  };
  await page.route("**/qvl/local/dataprep/runs?*", (route) => route.fulfill({ json: { runs: cases.map((c) => c.run) } }));
  await page.route("**/qvl/local/dataprep/run?*", (route) => route.fulfill({ json: details }));
  await ws.open("#prep/" + encodeURIComponent(id));
  await page.waitForSelector("#view_prep .prep-run[data-run-id='r6']");
  const shown = await page.$$eval("#view_prep .prep-run", (rows) => rows.map((r) => [r.dataset.runId, r.querySelector(".prep-run-rows").textContent]));
  assert.deepEqual(shown, cases.map((c) => [c.run.id, c.rows]));
  assert.doesNotMatch(await page.textContent("#view_prep .prep-run-list"), NOT_SHOWN);

  await page.click("#view_prep .prep-run[data-run-id='r3']");
  await page.waitForSelector("#view_prep .prep-run-details li");
  const text = await page.textContent("#view_prep .prep-run-details");
  assert.match(text, /Step Read: the file is gone/);
  assert.match(text, /read · Failed/);
  assert.match(text, /Keep rows · waiting · 4 rows/);
  assert.doesNotMatch(text, NOT_SHOWN);
  await ws.shot("run-shapes");
  assert.deepEqual(ws.errors.map(String), []);
});

test("Prep this file: a CSV of the My folder or of a linked folder starts a flow that reads it", async () => {
  const ws = await workspace("prep-this-file");
  const { page } = ws;
  await ws.open("#warehouse");
  await page.fill("#view_warehouse input.filter", "linked.csv");
  await page.click("#view_warehouse .vrow:not([hidden]) .name-text:text-is('linked.csv')");
  await page.waitForSelector("#viewer .vw-head button:has-text('Prep this file')");
  // A linked folder's file is only read: no Delete on it.
  assert.equal(await page.isVisible("#viewer .vw-head button:has-text('Delete')"), false);

  await page.fill("#view_warehouse input.filter", "sales.csv");
  await page.click("#view_warehouse .vrow:not([hidden]) .name-text:text-is('sales.csv')");
  await page.waitForSelector("#viewer .vw-title:text-is('sales.csv')");
  assert.equal(await page.isVisible("#viewer .vw-head button:has-text('Delete')"), true);
  await page.click("#viewer .vw-head button:has-text('Prep this file')");
  await page.waitForSelector("#view_prep .prep-editor");
  assert.match(await page.evaluate(() => location.hash), /^#prep\//);
  assert.equal(await page.inputValue("#view_prep input.prep-flow-title"), "sales");
  assert.equal(await page.inputValue("#view_prep input[aria-label='File path']"), "My Veltrada/sales.csv");
  await preview(page);
  assert.match(await page.textContent("#view_prep .prep-preview .prep-facts"), /^200 rows · 2 columns/);

  // The linked folder's file is read from where it is.
  await page.click(".views-nav a[data-view-link='warehouse']");
  await page.fill("#view_warehouse input.filter", "linked.csv");
  await page.click("#view_warehouse .vrow:not([hidden]) .name-text:text-is('linked.csv')");
  await page.click("#viewer .vw-head button:has-text('Prep this file')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-flow-title")?.value === "linked");
  assert.equal(await page.inputValue("#view_prep input[aria-label='File path']"), path.join(fs.realpathSync(ws.user), "Shared", "linked.csv"));
  assert.deepEqual(ws.errors.map(String), []);
});
