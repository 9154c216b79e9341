// The roll-up page of the video analyses, opened from the workspace viewer: its script draws
// each channel's numbers, winners and chart, switches tabs and channels, sorts tables, opens
// the promo dialog, and neither runs a hostile row nor asks anything off the computer.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { startWorkspace, skipUnlessReady, openDocument } from "./support/harness.mjs";

skipUnlessReady();
const PAGE = "My video analyses - roll-up dashboard.html";
let ws;
let page;
let frame;

before(async () => {
  ws = await startWorkspace("rollup", ({ my }) => {
    const folder = path.join(my, "My video analyses");
    execFileSync("mkdir", ["-p", folder]);
    execFileSync(path.join(process.env.VT_BIN_DIR, "channel_rollup_sample"), [path.join(folder, PAGE)]);
  });
  page = ws.page;
  // Errors inside the document's frames are collected there.
  await ws.context.addInitScript(() => {
    window.__errors = [];
    window.addEventListener("error", (e) => window.__errors.push(String(e.message)));
  });
  await ws.open("#warehouse");
  await openDocument(page, PAGE);
  const element = await page.waitForSelector("#viewer iframe.doc-frame");
  frame = await element.contentFrame();
  await frame.waitForSelector(".kp4");
});

after(async () => { if (ws) await ws.close(); });

const visible = (selector) => frame.$$eval(selector, (els) => els.filter((e) => e.offsetParent !== null).length);
const texts = (selector) => frame.$$eval(selector, (els) => els.filter((e) => e.offsetParent !== null).map((e) => e.textContent));

test("the newest channel is drawn from its dated videos", async () => {
  assert.equal(await frame.inputValue("#ch"), "Cooking Clips");
  assert.deepEqual(await texts("section.chan .kp4 b"), ["6", "2,750", "12,000", "24,800"]);
  assert.match(await frame.textContent("section.chan:not([hidden]) .best .bs"), /^2024-03-01 · 4\.4x a typical video · the hook: “Why does pasta stick\?”$/);
  assert.deepEqual(await texts("section.chan .wc .wr"), ["1", "2", "3", "4", "5"]);
  assert.equal(await frame.getAttribute("section.chan:not([hidden]) .wc .wr", "style"), "background:#d4a017");
  // The undated video counts nowhere on this tab.
  assert.equal((await texts("section.chan .mvtbl tbody tr")).length, 6);
  assert.ok(!(await frame.textContent("section.chan:not([hidden]) .mvtbl")).includes("Undated"));
  // The hostile row is text: no link and nothing run.
  const hostile = await frame.$$eval("section.chan:not([hidden]) .mvtbl td.ht", (tds) => tds.map((t) => t.innerHTML).find((h) => h.includes("onerror")));
  assert.ok(hostile.startsWith("<span>&lt;img"), hostile);
  assert.equal(await frame.evaluate(() => window.__pwned), undefined);
  await ws.shot("overview");
});

test("the worst view numbers its cards from the bottom, and the chart reads out a point", async () => {
  await frame.click("section.chan:not([hidden]) .wsw button[data-w=low]");
  assert.deepEqual(await texts("section.chan .wc .wr"), ["6", "5", "4", "3", "2"]);
  assert.match(await frame.textContent("section.chan:not([hidden]) .wt"), /No single hook type links the bottom 3/);
  const hit = await frame.$("section.chan:not([hidden]) .mvchart .hh");
  const box = await hit.boundingBox();
  await hit.hover({ position: { x: 2, y: box.height / 2 } });
  const tip = await frame.textContent("section.chan:not([hidden]) .htip");
  assert.match(tip, /^2024-03-01/);
  assert.equal(await frame.isVisible("section.chan:not([hidden]) .htip"), true);
  await ws.shot("worst");
});

test("tabs, the channel picker and in-page links switch what is shown", async () => {
  await frame.click("section.chan:not([hidden]) a[data-go=works]");
  assert.deepEqual(await frame.$$eval("#tabs button.on", (b) => b.map((x) => x.dataset.t)), ["works"]);
  assert.equal(await visible("section.chan .pane[data-p=works]"), 1);
  const report = await (await frame.waitForSelector("section.chan:not([hidden]) iframe.rf")).contentFrame();
  await report.waitForFunction(() => document.getElementById("w").textContent === "works page ran");
  assert.equal(await frame.isVisible("#chw"), true);

  await frame.selectOption("#ch", "Second channel");
  assert.deepEqual(await frame.$$eval("section.chan:not([hidden])", (s) => s.map((x) => x.dataset.ch)), ["Second channel"]);
  assert.match(await frame.textContent("section.chan:not([hidden]) .pane[data-p=works]"), /This report is made when a channel has 6\+ videos with views\./);

  await frame.click("#tabs button[data-t=all]");
  assert.equal(await frame.isVisible("#chw"), false);
  assert.deepEqual(await frame.$$eval("section.chan:not([hidden])", (s) => s.map((x) => x.dataset.ch)), ["__all"]);
});

test("a clicked column sorts high to low, then low to high", async () => {
  const views = () => frame.$$eval("section[data-ch=__all] tbody tr", (rows) => rows.map((r) => r.cells[2].textContent));
  await frame.click("section[data-ch=__all] th:text-is('Views')");
  assert.deepEqual((await views()).slice(0, 2), ["99,999", "12,000"]);
  await frame.click("section[data-ch=__all] th:text-is('Views')");
  assert.deepEqual((await views()).slice(0, 2), ["500", "800"]);
  await frame.click("section[data-ch=__all] th:text-is('Hook')");
  const hooks = await frame.$$eval("section[data-ch=__all] tbody tr", (rows) => rows.map((r) => r.cells[1].textContent));
  assert.deepEqual(hooks, [...hooks].sort((a, b) => b.localeCompare(a)));
});

test("the promo dialog opens, shows the download panel, goes back and closes", async () => {
  await frame.click("#tabs button[data-t=overview]");
  await frame.selectOption("#ch", "Cooking Clips");
  await frame.click("section.chan:not([hidden]) a[data-mv]");
  await frame.waitForSelector(".mvov .mvbox[role=dialog]");
  assert.match(await frame.textContent(".mvbox"), /Make your next batch in Montavo/);
  await ws.shot("promo");
  await frame.click(".mvbox a[data-dlapp]");
  assert.match(await frame.textContent(".mvbox"), /Get the free Veltrada app/);
  assert.match(await frame.getAttribute(".mvdl", "href"), /^http:\/\/127\.0\.0\.1:\d+\/qvl\/public\/download\/windows$|^https:\/\/veltrada\.example\/qvl\/public\/download\/windows$/);
  await frame.click(".mvback");
  await frame.waitForSelector(".mvbox :text('Make your next batch in Montavo')");
  assert.equal(await frame.$$eval(".mvov", (o) => o.length), 1);
  await frame.click(".mvx");
  assert.equal(await frame.$$eval(".mvov", (o) => o.length), 0);
});

test("no errors, and nothing was asked of the outside", async () => {
  assert.deepEqual(await frame.evaluate(() => window.__errors), []);
  assert.deepEqual(ws.errors, []);
  assert.deepEqual(ws.outside, []);
});
