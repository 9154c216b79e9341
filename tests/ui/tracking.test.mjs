// The tracking screen: a site looked through and a topic searched (the program's discovery and
// search answers are played back, as no web site can be reached from here), items ticked and
// previewed with progress shown while the preview runs, then kept and saved for real into the
// My folder with the summary report from the fake vendor, and the site tracked daily.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, skipUnlessReady, put } from "./support/harness.mjs";

skipUnlessReady();

const STAGE = "s0123456789ab";
const HOSTILE = "<img src=x onerror=\"window.__pwned=1\">";

const DISCOVERED = {
  ok: true, base: "https://site-a.example", host: "site-a.example",
  items: [
    { url: "https://site-a.example/news/bike-lanes", title: "Bike lanes approved " + HOSTILE, kind: "article", date: "2026-12-20" },
    { url: "https://site-a.example/files/river_report.pdf", title: "river report", kind: "pdf", date: "" },
    { url: "https://site-a.example/about", title: "about", kind: "page", date: "" },
  ],
  counts: { article: 1, pdf: 1, page: 1 },
};

const PREVIEW = {
  ok: true, stage: STAGE, report_tokens: 2750,
  items: [
    { url: DISCOVERED.items[0].url, title: DISCOVERED.items[0].title, kind: "article", date: "2026-12-20", ok: true, error: "",
      words: 40, bytes: 244, snippet: "Our city council voted on Tuesday to expand the network of protected bike lanes." },
    { url: DISCOVERED.items[1].url, title: "river report", kind: "pdf", date: "", ok: true, error: "",
      words: 6, bytes: 1200, snippet: "Quarterly figures for the river project" },
    { url: DISCOVERED.items[2].url, title: "about", kind: "page", date: "", ok: false, error: "HTTP 404",
      words: 0, bytes: 0, snippet: "" },
  ],
};

// The stage the played-back preview names, as the preview view writes it.
function stageFile(home) {
  return {
    account: "local", base: "https://site-a.example", at: Date.now() / 1000,
    items: [
      { url: PREVIEW.items[0].url, title: PREVIEW.items[0].title, kind: "article", ok: true,
        text: "Our city council voted on Tuesday to expand the network of protected bike lanes." },
      { url: PREVIEW.items[1].url, title: "river report", kind: "pdf", ok: true,
        file: path.join(home, ".track_stage", "local", "0123456789abcdef0123456789abcdef.pdf"), bytes: 14,
        text: "Quarterly figures for the river project" },
      { url: PREVIEW.items[2].url, title: "about", kind: "page", ok: false, error: "HTTP 404" },
    ],
  };
}

let ws;
let page;
let releasePreview;
const asked = [];

before(async () => {
  ws = await startWorkspace("tracking", ({ home }) => {
    put(path.join(home, ".track_stage", "local", "0123456789abcdef0123456789abcdef.pdf"), "%PDF-1.4 river");
    put(path.join(home, ".track_stage", "local", STAGE + ".json"), JSON.stringify(stageFile(home)));
  });
  page = ws.page;
  const playBack = (answer, hold) => async (route) => {
    asked.push({ path: new URL(route.request().url()).pathname, body: route.request().postDataJSON() });
    if (hold) await new Promise((resolve) => { releasePreview = resolve; });
    await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer) });
  };
  await page.route("**/qvl/local/track/discover", playBack(DISCOVERED, false));
  await page.route("**/qvl/local/track/preview", playBack(PREVIEW, true));
  await page.route("**/qvl/local/track/search", playBack({ ok: false, error: "Nothing found. Try fewer or different words." }, false));
  await ws.open("#tracking");
  await page.waitForSelector("#view_tracking .tk-schedule-note:not(:empty)");
});

after(async () => {
  if (ws) await ws.close();
});

const text = (selector) => page.textContent("#view_tracking " + selector);

test("a site is looked through and its items listed as text, the first ones ticked", async () => {
  assert.equal(await text(".tk-schedule-note"), "Sign in to track sites daily.");
  await page.click("#view_tracking .tk-topic-card button[type=submit]");
  await page.waitForSelector("#view_tracking .tk-error:not([hidden])");
  assert.equal(await text(".tk-error"), "Nothing found. Try fewer or different words.");

  await page.fill("#track_site", "site-a.example");
  await page.click("#view_tracking .tk-site-card button[type=submit]");
  await page.waitForSelector("#view_tracking .tk-found-card:not([hidden])");
  assert.equal(await page.isHidden("#view_tracking .tk-error"), true);
  assert.deepEqual(asked.at(-1), { path: "/qvl/local/track/discover", body: { url: "site-a.example" } });
  assert.equal(await text(".tk-found-head"), "3 items from site-a.example (1 article, 1 pdf, 1 page). Tick up to 50 to preview.");
  const titles = await page.$$eval("#view_tracking .tk-found .tk-title", (els) => els.map((e) => e.textContent));
  assert.equal(titles[0], "articleBike lanes approved " + HOSTILE);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await text(".tk-preview-button"), "Preview 3 ticked items");
  await page.uncheck("#view_tracking .tk-found input >> nth=2");
  assert.equal(await text(".tk-preview-button"), "Preview 2 ticked items");
  await page.check("#view_tracking .tk-found input >> nth=2");
  await ws.shot("found");
});

test("the preview shows its progress while it runs, then each item's snippet or error", async () => {
  await page.click("#view_tracking .tk-preview-button");
  await page.waitForSelector("#view_tracking .tk-busy:not([hidden])");
  assert.match(await text(".tk-busy-text"), /^Fetching 3 items into your private preview… \d+ s$/);
  assert.equal(await page.isDisabled("#view_tracking .tk-site-card button[type=submit]"), true);
  await page.waitForFunction(() => /[1-9] s$/.test(document.querySelector("#view_tracking .tk-busy-text").textContent));
  await ws.shot("previewing");
  releasePreview();
  await page.waitForSelector("#view_tracking .tk-preview-card:not([hidden])");
  assert.equal(await page.isHidden("#view_tracking .tk-busy"), true);
  const sent = asked.at(-1);
  assert.equal(sent.path, "/qvl/local/track/preview");
  assert.equal(sent.body.url, "https://site-a.example");
  assert.deepEqual(sent.body.items.map((i) => i.kind), ["article", "pdf", "page"]);
  assert.equal(await text(".tk-preview-head"), "2 of 3 items could be read. Untick what you don't want to keep.");
  assert.equal(await text(".tk-previewed .tk-problem"), "HTTP 404");
  assert.equal(await page.isDisabled("#view_tracking .tk-previewed input >> nth=2"), true);
  assert.equal(await text(".tk-report-note"), "(about 2,750 tokens of your account)");
  assert.equal(await text(".tk-save-button"), "Save 2 kept items");
  assert.equal(await page.inputValue("#track_folder"), "site-a.example");
});

test("daily tracking needs a sign-in", async () => {
  await page.click("#view_tracking .tk-track-button");
  await page.waitForSelector("#view_tracking .tk-error:not([hidden])");
  assert.equal(await text(".tk-error"), "Sign in to track a site daily.");
});

test("kept items are saved from the stage with the summary report, and the site is tracked daily", async () => {
  put(path.join(ws.home, "secrets.json"), JSON.stringify({ account_key: "acct-ui" }));
  await page.fill("#track_folder", "River/news");
  await page.click("#view_tracking .tk-save-button");
  await page.waitForFunction(() => document.querySelector("#view_tracking .tk-saved").textContent.length > 0);
  assert.equal(await text(".tk-saved"), "Saved 2 items into River news. The summary report is in the folder.");
  const folder = path.join(ws.my, "River news");
  assert.deepEqual(fs.readdirSync(folder).sort(), ["Bike lanes approved img src x onerror window.__pwned 1.md", "Summary report.md", "river report.pdf"]);
  assert.equal(fs.readFileSync(path.join(folder, "river report.pdf"), "utf8"), "%PDF-1.4 river");
  assert.equal(fs.readFileSync(path.join(folder, "Summary report.md"), "utf8"),
    "# Summary report: River news\n\n## In one paragraph\nThe kept items agree.\n");
  assert.equal(ws.vendor.count("/qvl/public/desktop/ask"), 1);
  await ws.shot("saved");

  await page.click("#view_tracking .tk-track-button");
  await page.waitForSelector("#view_tracking .tk-schedule");
  assert.match(await text(".tk-schedule"), /^https:\/\/site-a\.example → River newsNothing new collected yet · next look .+ · 3 addresses seen$/);
  const config = JSON.parse(fs.readFileSync(path.join(ws.home, "config.json"), "utf8"));
  assert.equal(config.track_schedules[0].folder, "River news");
  assert.deepEqual(config.track_schedules[0].seen, DISCOVERED.items.map((i) => i.url));
  assert.deepEqual(ws.errors, []);
  assert.deepEqual(ws.outside, []);
  await ws.shot("tracked");
});
