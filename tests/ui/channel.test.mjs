// The channel analysis screen: a link that names no video site and a start without the needed
// key are refused with their sentences; a channel pasted on the screen is analysed end to end by
// the real program, with a stand-in downloader at VT_YTDLP, a fake of Anthropic and a creator
// reference that cannot be fetched, and its reports open in the viewer.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startWorkspace, skipUnlessReady, put, openDocument } from "./support/harness.mjs";
import { startFakeAnthropic } from "./support/fake_anthropic.mjs";

skipUnlessReady();
const CLAUDE_KEY = "sk-ant-ui-test";
let ws;
let page;
let anthropic;
let tools;

// The downloader's stand-in: a channel listing of five videos (the one named "bad" cannot be
// downloaded), and for each video its details, English captions and a file in a container
// that is not measured.
const YTDLP = `#!/bin/sh
link=""; dir=""; prev=""; list=no; video=no
for a in "$@"; do
  [ "$prev" = -o ] && dir=$(dirname "$a")
  [ "$a" = --flat-playlist ] && list=yes
  [ "$a" = --no-simulate ] && video=yes
  prev=$a; link=$a
done
if [ $list = yes ]; then
  echo '{"_type": "playlist", "uploader": "Cook Kitchen", "entries": [{"url": "https://www.youtube.com/shorts/v1"}, {"url": "https://www.youtube.com/shorts/bad"}, {"url": "https://www.youtube.com/shorts/v2"}, {"url": "https://www.youtube.com/shorts/v3"}, {"url": "https://www.youtube.com/shorts/v4"}, {"url": "https://www.youtube.com/shorts/v5"}]}'
  exit 0
fi
case "$link" in *bad*) echo "ERROR: [youtube] bad: Video unavailable" >&2; exit 1;; esac
id=\${link##*/}; n=\${id#v}
if [ $video = yes ]; then
  printf 'WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nWhy does pasta stick?\n\n00:00:05.000 --> 00:00:07.000\nHere is the proof.\n' > "$dir/v.en.vtt"
  echo data > "$dir/v.flv"
fi
echo "{\\"id\\": \\"$id\\", \\"title\\": \\"Pasta $id\\", \\"duration\\": 30, \\"view_count\\": \${n}000, \\"upload_date\\": \\"2024030$n\\"}"
`;

const BEATS = JSON.stringify({ beats: [
  { t: 0, type: "curiosity", what: "asks why pasta sticks", text: "Why does pasta stick?" },
  { t: 5, type: "proof", what: "shows the result", text: "Here is the proof." },
] });

before(async () => {
  tools = fs.mkdtempSync(path.join(os.tmpdir(), "vt-ui-channel-tools-"));
  fs.writeFileSync(path.join(tools, "yt-dlp"), YTDLP, { mode: 0o755 });
  anthropic = await startFakeAnthropic({ key: CLAUDE_KEY, text: BEATS });
  ws = await startWorkspace("channel", null, { env: {
    VT_YTDLP: path.join(tools, "yt-dlp"),
    VT_ANTHROPIC_URL: anthropic.url,
    // A local address where no creator reference is found.
    VT_REFERENCE_BASE: anthropic.url,
  } });
  page = ws.page;
  await ws.open("#videos");
  await page.waitForSelector("#view_videos .ch-hint:not(:empty)");
});

after(async () => {
  if (ws) await ws.close();
  if (anthropic) await anthropic.close();
  if (tools) fs.rmSync(tools, { recursive: true, force: true });
});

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

test("a pasted channel is analysed end to end and its reports open in the viewer", async () => {
  put(path.join(ws.home, "secrets.json"), JSON.stringify({ anthropic_key: CLAUDE_KEY }));
  await analyze("  https://www.youtube.com/@cook  ");
  await page.waitForFunction(() => {
    const step = document.querySelector("#view_videos .ch-step");
    return step && (step.textContent === "Done" || step.textContent === "Failed");
  }, null, { timeout: 60000 });
  assert.equal(await text(".ch-step"), "Done");
  assert.equal(await text(".ch-msg"), "5 videos analyzed");
  assert.match(await text(".ch-count"), /^6 of 6 videos · Claude so far \$0\.00\d+$/);
  const errors = await page.$$eval("#view_videos .ch-errors li", (e) => e.map((x) => x.textContent));
  assert.equal(errors.length, 2, errors.join("\n"));
  assert.match(errors[0], /^https:\/\/www\.youtube\.com\/shorts\/bad: .*Video unavailable/);
  // The creator reference is not there: recorded, and the channel's own files are written.
  assert.match(errors[1], /^The creator reference could not be fetched/);
  const docs = await page.$$eval("#view_videos .ch-doc", (e) => e.map((x) => x.textContent));
  assert.deepEqual(docs, ["Cook Kitchen - what works in these videos.html", "My video analyses - roll-up dashboard.html"]);
  const folder = path.join(ws.my, "My video analyses", "Cook Kitchen");
  const csv = fs.readFileSync(path.join(folder, "Cook Kitchen - all videos.csv"), "utf8");
  assert.equal(csv.split("\r\n")[1].split(",").slice(0, 4).join(","), "https://www.youtube.com/shorts/v5,Pasta v5,2024-03-05,5000");
  assert.ok(fs.existsSync(path.join(folder, "Pasta v1 - beats.csv")));
  assert.equal(anthropic.requests.filter((r) => r.path === "/v1/messages").length, 5);
  assert.ok(anthropic.requests.every((r) => r.path !== "/v1/messages" || r.headers["x-api-key"] === CLAUDE_KEY));
  assert.equal(await page.isDisabled("#view_videos .ch-start"), false);
  await ws.shot("done");

  await page.click("#view_videos .ch-doc:text-is('My video analyses - roll-up dashboard.html')");
  const frame = await (await page.waitForSelector("#viewer iframe.doc-frame")).contentFrame();
  await frame.waitForSelector(".kp4");
  assert.equal(await frame.inputValue("#ch"), "Cook Kitchen");
  await ws.shot("rollup");
  assert.deepEqual(ws.errors, []);
  assert.deepEqual(ws.outside, []);
});
