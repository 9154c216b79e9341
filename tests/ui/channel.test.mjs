// The channel analysis screen: a link that names no video site and a start without the needed
// key are refused with their sentences; a run started from the screen shows its progress, the
// error of each video and its end, all through the reviews state.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startWorkspace, skipUnlessReady, put } from "./support/harness.mjs";

skipUnlessReady();
let ws;
let page;

before(async () => {
  ws = await startWorkspace("channel", null);
  page = ws.page;
  await ws.open("#videos");
  await page.waitForSelector("#view_videos .ch-hint:not(:empty)");
});

after(async () => { if (ws) await ws.close(); });

const text = (selector) => page.textContent("#view_videos " + selector);

async function analyze(link, mode = "own") {
  await page.fill("#channel_link", link);
  await page.check(`#view_videos input[name=channel_mode][value=${mode}]`);
  await page.click("#view_videos .ch-start");
}

test("before any run the screen offers the link, the two ways and the cost of a video", async () => {
  assert.match(await text(".ch-hint"), /^Own key: about \$0\.0011 of Claude per video, at most 50 videos a run\./);
  assert.equal(await page.isVisible("#view_videos .ch-progress"), false);
  await ws.shot("empty");
});

test("refusals show their sentence", async () => {
  const cases = [
    ["https://vimeo.com/123", "own", "Paste a YouTube channel, Instagram profile or TikTok link, or one video link."],
    ["https://www.youtube.com/@cook", "plan", "Sign in to Veltrada first, so the reports can go to your workspace."],
    ["https://www.youtube.com/@cook", "own", "Add your Claude key first, or choose “Use my Veltrada plan”."],
  ];
  for (const [link, mode, sentence] of cases) {
    await analyze(link, mode);
    await page.waitForFunction((s) => document.querySelector("#view_videos .ch-error").textContent === s, sentence);
    assert.equal(await page.isVisible("#view_videos .ch-error"), true);
  }
  assert.equal(await page.isVisible("#view_videos .ch-progress"), false);
});

test("a started run shows its progress and how it ended", async () => {
  put(path.join(ws.home, "secrets.json"), JSON.stringify({ anthropic_key: "sk-ant-ui-test" }));
  await analyze("  https://www.youtube.com/@cook  ");
  await page.waitForFunction(() => {
    const step = document.querySelector("#view_videos .ch-step");
    return step && (step.textContent === "Done" || step.textContent === "Failed");
  }, null, { timeout: 60000 });
  assert.equal(await page.isVisible("#view_videos .ch-error"), false);
  assert.ok((await page.$$eval("#view_videos .ch-errors li", (e) => e.length)) >= 1);
  assert.equal(await page.isDisabled("#view_videos .ch-start"), false);
  await ws.shot("ended");
  assert.deepEqual(ws.errors, []);
  assert.deepEqual(ws.outside, []);
});
