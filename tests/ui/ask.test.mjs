// The Ask view's document picker with 20,000 documents: built only when the view is first shown,
// drawing only the rows in view, searchable by name and folder, with the folder telling
// same-named documents apart; the page asks for the document list once.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, put, skipUnlessReady } from "./support/harness.mjs";

skipUnlessReady();
const open = [];
after(async () => { for (const ws of open) await ws.close(); });

const MANY = 20000;

test("the picker at 20,000 documents", async () => {
  const ws = await startWorkspace("ask-picker", ({ my }) => {
    // 19,998 reports in 20 folders, and two files called plan.md in two folders.
    for (let f = 0; f < 20; f++) fs.mkdirSync(path.join(my, "Batch " + f), { recursive: true });
    for (let i = 0; i < MANY - 2; i++) fs.writeFileSync(path.join(my, "Batch " + (i % 20), "report-" + i + ".txt"), "r" + i);
    put(path.join(my, "Home", "plan.md"), "home plan");
    put(path.join(my, "Work", "plan.md"), "work plan");
  });
  open.push(ws);
  const { page } = ws;
  const listAsks = [];
  page.on("request", (r) => { if (new URL(r.url()).pathname === "/qvl/warehouse/documents") listAsks.push(r.url()); });

  await ws.open("#warehouse");
  await page.waitForFunction((n) => /20,000|20000/.test(document.querySelector("#view_warehouse .summary").textContent), MANY);
  assert.equal(await page.$$eval("#ask .ask-doc", (e) => e.length), 0, "the picker is built before the Ask view is shown");

  await page.click(".views-nav a[data-view-link='ask']");
  await page.waitForFunction(() => document.querySelectorAll("#ask .ask-doc:not([hidden])").length > 0);
  const drawn = await page.$$eval("#ask .ask-doc", (e) => e.length);
  assert.ok(drawn < 60, drawn + " rows are in the page for a list that shows a few");
  assert.match(await page.textContent("#ask .ask-doc-count"), /20,000 documents/);

  // Scrolled to the end, the last documents are drawn, still with few rows in the page.
  await page.$eval("#ask .ask-doc-list", (e) => { e.scrollTop = e.scrollHeight; });
  await page.waitForFunction(() => [...document.querySelectorAll("#ask .ask-doc:not([hidden]) .ask-doc-name")].some((e) => e.textContent === "plan.md" || /report-1999\d/.test(e.textContent)));
  assert.ok((await page.$$eval("#ask .ask-doc", (e) => e.length)) < 60);

  // Search by name: the two plans, told apart by their folders; one is chosen.
  await page.fill("#ask .ask-doc-filter", "plan");
  await page.waitForFunction(() => document.querySelectorAll("#ask .ask-doc:not([hidden])").length === 2);
  const rows = await page.$$eval("#ask .ask-doc:not([hidden])", (els) => els.map((e) => [e.querySelector(".ask-doc-name").textContent, e.querySelector(".ask-doc-folder").textContent.trim()]));
  assert.deepEqual(rows.sort(), [["plan.md", "Home"], ["plan.md", "Work"]]);
  await page.check("#ask .ask-doc:not([hidden]):has(.ask-doc-folder:text-is('Work')) input");
  assert.match(await page.textContent("#ask .ask-docs summary"), /1 chosen/);
  // A search by folder keeps the choice.
  await page.fill("#ask .ask-doc-filter", "work");
  await page.waitForFunction(() => document.querySelectorAll("#ask .ask-doc:not([hidden])").length === 1);
  assert.equal(await page.isChecked("#ask .ask-doc:not([hidden]) input"), true);
  await page.fill("#ask .ask-doc-filter", "batch 7 report-19987");
  await page.waitForFunction(() => document.querySelectorAll("#ask .ask-doc:not([hidden])").length === 1);
  assert.equal(await page.textContent("#ask .ask-doc:not([hidden]) .ask-doc-name"), "report-19987.txt");
  await ws.shot("picker");

  // At most ten documents: the other boxes are disabled once ten are chosen.
  await page.fill("#ask .ask-doc-filter", "batch 3 report-1");
  await page.waitForFunction(() => document.querySelectorAll("#ask .ask-doc:not([hidden])").length >= 12);
  for (let i = 0; i < 9; i++) await page.check("#ask .ask-doc:not([hidden]) input:not(:checked) >> nth=0");
  assert.match(await page.textContent("#ask .ask-docs summary"), /10 chosen/);
  assert.equal(await page.isDisabled("#ask .ask-doc:not([hidden]) input:not(:checked) >> nth=0"), true);

  assert.equal(listAsks.length, 1, "the document list was asked for " + listAsks.length + " times");
  assert.deepEqual(ws.errors.map(String), []);
});
