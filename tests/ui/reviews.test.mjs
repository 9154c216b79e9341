// The reviews screen against a fake of Google Places: the key (checked by Google, shown only by
// its last four characters), the states and cap of the pipeline, a run with its progress, the
// budget of the month, and the reports opened in the viewer with the reviews' own text kept
// harmless.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, skipUnlessReady } from "./support/harness.mjs";
import { startFakePlaces, GOOD_KEY } from "./support/fake_places.mjs";

skipUnlessReady();

const place = (id, name, reviews) => ({
  id, displayName: { text: name }, rating: 4.1, userRatingCount: 33,
  googleMapsUri: "https://maps.google.com/?cid=" + id,
  addressComponents: [{ longText: "Springfield", types: ["locality"] }],
  reviews: reviews.map(([rating, text]) => ({ rating, text: { text }, relativePublishTimeDescription: "a week ago" })),
});

const ANSWERS = {
  "plumbers in Chicago, Illinois": [
    place("il1", "Windy City Plumbing", [
      [1, "<img src=x onerror=\"window.__pwned=1\"> They never showed up for the job and never called."],
      [5, "On time and professional."],
    ]),
  ],
  "plumbers in Houston, Texas": [place("tx1", "Lone Star Pipes", [[2, "Overcharged me, the bill was double the quote."]])],
};

let places;
let ws;
let page;

before(async () => {
  places = await startFakePlaces({ answers: ANSWERS });
  ws = await startWorkspace("reviews", null, { env: { VT_PLACES_URL: places.url } });
  page = ws.page;
  await ws.open("#reviews");
  await page.waitForSelector("#view_reviews .rv-budget:not(:empty)");
});

after(async () => {
  if (ws) await ws.close();
  if (places) await places.close();
});

const text = (selector) => page.textContent("#view_reviews " + selector);

test("the screen shows the pipeline, the month's budget and the plan before any run", async () => {
  assert.equal(await text(".rv-key-status"), "No Google key yet. Runs that need Google can't start without one.");
  assert.equal(await page.inputValue("#reviews_trade"), "Plumbers");
  assert.deepEqual(await page.$$eval("#view_reviews .rv-states input:checked", (e) => e.map((x) => x.value)), ["IL"]);
  assert.equal(await page.inputValue("#reviews_cap"), "1000");
  assert.match(await text(".rv-budget"), /^0 of your 1000 Google calls used this month\./);
  assert.equal(await text(".rv-plan"), "A run now asks Google 1 time, within the free calls.");
  assert.equal(await text(".rv-runs"), "No run yet.");
  assert.equal(await text(".rv-channel-state"), "No channel analysis has run since Veltrada started.");
  assert.equal(await page.isDisabled("#view_reviews .rv-answers button >> nth=0"), true);

  await page.click("#view_reviews .rv-run");
  await page.waitForSelector("#view_reviews .rv-run-error:not([hidden])");
  assert.equal(await text(".rv-run-error"), "Add your Google key first.");
  await ws.shot("empty");
});

test("a key is checked with Google and then shown only by its last four characters", async () => {
  await page.fill("#reviews_key", "AIza-too-short");
  await page.click("#view_reviews .rv-key button[type=submit]");
  await page.waitForSelector("#view_reviews .rv-key .rv-error:not([hidden])");
  assert.equal(await text(".rv-key .rv-error"), "That doesn't look like a Google key. Google API keys begin with AIza.");

  await page.fill("#reviews_key", GOOD_KEY);
  await page.click("#view_reviews .rv-key button[type=submit]");
  await page.waitForFunction(() => /ending in wxyz/.test(document.querySelector("#view_reviews .rv-key-status").textContent));
  assert.equal(await page.inputValue("#reviews_key"), "");
  assert.equal((await page.content()).includes(GOOD_KEY), false);
  const state = await ws.call("GET", "/qvl/local/pipelines");
  assert.deepEqual(state.body.key, { set: true, tail: "wxyz" });
  assert.equal(JSON.stringify(state.body).includes(GOOD_KEY), false);
  assert.equal(places.requests.length, 1);  // only the good key was sent for checking
});

test("a run of two states shows its progress and leaves its reports to open", async () => {
  await page.check("#view_reviews .rv-states input[value=TX]");
  assert.equal(await text(".rv-saved"), "Not saved yet.");
  await page.click("#view_reviews .rv-save");
  await page.waitForFunction(() => /Never run yet/.test(document.querySelector("#view_reviews .rv-saved").textContent));
  assert.equal(await text(".rv-plan"), "A run now asks Google 2 times, within the free calls.");
  const cfg = JSON.parse(fs.readFileSync(path.join(ws.home, "config.json"), "utf8"));
  assert.deepEqual(cfg.pipelines[0].states, ["IL", "TX"]);

  const release = places.hold();
  await page.click("#view_reviews .rv-run");
  await page.waitForSelector("#view_reviews .rv-progress:not([hidden])");
  await page.waitForFunction(() => document.querySelector("#view_reviews .rv-msg").textContent === "Illinois: asking Google");
  assert.equal(await text(".rv-steps li.on"), "Pull reviews from Google");
  assert.equal(await page.isDisabled("#view_reviews .rv-run"), true);
  await ws.shot("running");
  release();

  await page.waitForSelector("#view_reviews .rv-run-row");
  await page.waitForSelector("#view_reviews .rv-progress", { state: "hidden" });
  assert.match(await text(".rv-run-head"), / · Plumbers in IL, TX · done · 2 Google calls$/);
  assert.deepEqual(await page.$$eval("#view_reviews .rv-run-row .rv-doc", (e) => e.map((x) => x.textContent)), [
    "Plumbers/Illinois/complaints-summary.md", "Plumbers/Texas/complaints-summary.md", "Plumbers/complaints-summary.md",
    "Ready answers/Top complaints.md", "Ready answers/Why customers leave.md", "Ready answers/Why customers choose.md"]);
  assert.match(await text(".rv-budget"), /^2 of your 1000 Google calls used this month\./);
  assert.equal(await text(".rv-plan"), "A run now needs no Google call and reuses your pull of 2 states from the last 30 days, within the free calls.");
  assert.equal(places.searches().length, 2);
  await ws.shot("done");
});

test("reports open in the viewer, where the reviews' own markup never runs", async () => {
  await page.click("#view_reviews .rv-doc:text-is('Plumbers/Illinois/complaints-summary.md')");
  await page.waitForSelector("#viewer .markdown h1");
  assert.equal(await page.textContent("#viewer .markdown h1"), "Plumbers complaints, Illinois");
  assert.deepEqual(await page.$$eval("#viewer .vt-kpi-label", (e) => e.map((x) => x.textContent)),
    ["Plumbers read", "With a bad review", "Top complaint", "No website"]);
  assert.match(await page.textContent("#viewer blockquote"), /They never showed up for the job/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$$eval("#viewer [onerror]", (e) => e.length), 0);

  await page.click("#view_reviews .rv-answers .rv-doc:text-is('Top complaints')");
  await page.waitForFunction(() => document.querySelector("#viewer .markdown h1")?.textContent === "Top complaints");
  assert.ok(await page.$$eval("#viewer .vt-bar", (e) => e.length) >= 1);
  await ws.shot("report");

  // The reports are the user's documents now.
  const csv = fs.readFileSync(path.join(ws.my, "Local business reviews", "Plumbers", "Texas", "reviews.csv"), "utf8");
  assert.match(csv, /Lone Star Pipes,4\.1,2,a week ago,"Overcharged me, the bill was double the quote\.",/);
});

test("removing the key says so, and the key was never logged or written outside the secrets", async () => {
  await page.click("#view_reviews .rv-key-remove");
  await page.waitForFunction(() => /^No Google key yet/.test(document.querySelector("#view_reviews .rv-key-status").textContent));
  assert.equal(ws.serverLog().includes(GOOD_KEY), false);
  const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(path.join(dir, e.name)) : [path.join(dir, e.name)]);
  for (const file of walk(ws.home)) {
    if (path.basename(file) === "secrets.json") continue;
    assert.equal(fs.readFileSync(file, "utf8").includes(GOOD_KEY), false, file);
  }
  assert.deepEqual(ws.errors.map(String), []);
  assert.deepEqual(ws.outside, []);
});
