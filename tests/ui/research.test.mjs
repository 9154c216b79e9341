// The research library against a fake vendor: the library by folder, a document opened from it
// (fetched once, then kept), saving it into My Veltrada, and a feed with its newest documents
// saved into a folder of the user's choice.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, skipUnlessReady } from "./support/harness.mjs";

skipUnlessReady();
let ws;
let page;

before(async () => {
  ws = await startWorkspace("research");
  page = ws.page;
  await ws.open("#research");
});

after(async () => { if (ws) await ws.close(); });

const rows = () => page.$$eval("#view_research .vrow:not([hidden]) .name-text", (e) => e.map((x) => x.textContent));

test("the library lists its documents by folder and opens one from the vendor, once", async () => {
  await page.waitForSelector("#view_research .vrow .name-text");
  assert.deepEqual(await rows(), ["Grid storage.md", "Sleep and memory.md", "Solar cells review.md", "Wind farms.csv"]);
  assert.deepEqual(await page.$$eval("#view_research .tree-row .tree-name", (e) => e.map((x) => x.textContent)),
    ["Whole library", "Energy/Grid", "Energy/Solar", "Energy/Wind", "Health", "Energy"]);
  await page.click("#view_research .tree-row[data-key='folder:Energy/Solar']");
  await page.waitForFunction(() => document.querySelectorAll("#view_research .vrow:not([hidden])").length === 1);

  await page.click("#view_research .vrow .name-text:text-is('Solar cells review.md')");
  await page.waitForSelector("#viewer .markdown h1");
  assert.equal(await page.textContent("#viewer .markdown h1"), "Solar cells review");
  assert.match(await page.textContent("#viewer .vw-meta"), /Research library · Energy\/Solar/);
  assert.deepEqual(await page.$$eval("#viewer .vt-kpi-label", (e) => e.map((x) => x.textContent)), ["Studies", "Median gain"]);
  assert.equal(await page.$$eval("#viewer button", (b) => b.filter((x) => x.textContent === "Delete").length), 0);
  assert.equal(ws.vendor.count("/qvl/public/research/doc/solar-review/raw"), 1);
  await ws.shot("document");

  // Opened again, it comes from the copy kept on disk.
  await page.click("#viewer .vw-close");
  await page.click("#view_research .vrow .name-text:text-is('Solar cells review.md')");
  await page.waitForSelector("#viewer .markdown h1");
  assert.equal(ws.vendor.count("/qvl/public/research/doc/solar-review/raw"), 1);

  await page.click("#viewer button:has-text('Save to My Veltrada')");
  // The toast names the file as it was stored.
  await page.waitForFunction(() => /Saved “solar-review\.md” into My Veltrada\/Research/.test(document.querySelector("#toasts").textContent));
  assert.match(fs.readFileSync(path.join(ws.my, "Research", "solar-review.md"), "utf8"), /^# Solar cells review/);
});

test("a feed shows a section's newest documents and saves the chosen ones", async () => {
  await page.click("#view_research .tree-row[data-key='feed:energy']");
  await page.waitForSelector("#view_research .feed-item");
  assert.deepEqual(await page.$$eval("#view_research .feed-item .entry-name", (e) => e.map((x) => x.textContent)),
    ["Grid storage.md", "Solar cells review.md", "Wind farms.csv"]);
  assert.equal(await page.isDisabled("#view_research .feed-save button"), true);
  await page.check("#view_research .feed-item:has-text('Grid storage.md') input");
  await page.check("#view_research .feed-item:has-text('Wind farms.csv') input");
  await page.fill("#view_research .feed-save input[type=text]", "Energy picks");
  await ws.shot("feed");
  await page.click("#view_research .feed-save button:has-text('Save chosen')");
  await page.waitForFunction(() => /Saved 2 documents into My Veltrada/.test(document.querySelector("#toasts").textContent));
  assert.deepEqual(fs.readdirSync(path.join(ws.my, "Energy picks")).sort(), ["grid-note.md", "wind-farms.md"]);

  // A feed item opens in the viewer too.
  await page.click("#view_research .feed-item .entry-open:has-text('Wind farms.csv')");
  await page.waitForFunction(() => document.querySelectorAll("#viewer table.data tbody tr").length === 2);

  // The saved documents are the user's now: listed with the rest.
  await page.click(".views-nav a[data-view-link='warehouse']");
  await page.waitForFunction(() => [...document.querySelectorAll("#view_warehouse .vrow:not([hidden]) .name-text")].map((e) => e.textContent).join() === "grid-note.md,solar-review.md,wind-farms.md");
  assert.deepEqual(ws.errors.map(String), []);
  assert.deepEqual(ws.outside, []);
});

test("without the vendor the library says it isn't available and offers to try again", async () => {
  const away = await startWorkspace("research-away", null, { vendorDown: true });
  try {
    await away.open("#research");
    const empty = await away.page.waitForSelector("#view_research .list-empty:not([hidden])");
    assert.match(await empty.textContent(), /The research library isn't available right now/);
    assert.equal(await away.page.isVisible("#view_research .list-empty button:has-text('Try again')"), true);
    await away.shot("unavailable");
    assert.deepEqual(away.errors.map(String), []);
  } finally {
    await away.close();
  }
});
