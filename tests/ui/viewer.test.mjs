// The viewer, one preview kind after another: tables (CSV, TSV, workbook sheets, with their
// CSV and JSON downloads), Markdown rendered and sanitised, highlighted code and JSON, plain
// text, a web page in its sandbox, PDF, image, audio, video, a file with no preview, and an
// empty file.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startWorkspace, put, skipUnlessReady, openDocument } from "./support/harness.mjs";
import { xlsx, png, wav, pdf } from "./support/fixtures.mjs";

skipUnlessReady();
let ws;
let page;

const MARKDOWN = [
  "# Field notes",
  "",
  "Some **bold** words and a [link](https://example.org/page).",
  "",
  "```python",
  "def total(xs):",
  "    return sum(xs)",
  "```",
  "",
  "::: Counts are from the first survey.",
  "",
  ":::kpi Sites=12 | Visits=340",
  "",
  ":::bars North=70% | South=30%",
  "",
  "<img src=\"missing.png\" onerror=\"window.__pwned = 'img'\">",
  "<script>window.__pwned = 'script'</script>",
  "[bad](javascript:window.__pwned='link')",
  "",
].join("\n");

before(async () => {
  ws = await startWorkspace("viewer", ({ my }) => {
    put(path.join(my, "people.csv"), "name,city\n<b>Ada</b>,London\nGrace,New York\n");
    put(path.join(my, "tabs.tsv"), "a\tb\n1\t2\n");
    put(path.join(my, "book.xlsx"), xlsx({ People: [["name", "age"], ["Ada", 36], ["Alan", 41]], Cities: [["city"], ["Paris"]] }));
    put(path.join(my, "field notes.md"), MARKDOWN);
    put(path.join(my, "script.py"), "import os\n\ndef main():\n    return os.getcwd()\n");
    put(path.join(my, "data.json"), '{"b": 1, "a": [true, null, "<i>x</i>"]}');
    put(path.join(my, "events.ndjson"), '{"n": 1, "tag": "<b>a</b>"}\n\n{"n": 2, "extra": {"deep": [1]}}\n');
    put(path.join(my, "values.ndjson"), '1\n"two"\n');
    put(path.join(my, "plain.txt"), "first line\n<script>alert(1)</script>\n");
    put(path.join(my, "page.html"), "<!doctype html><title>Framed</title><body><p id=p>static</p><script>" +
      "document.getElementById('p').textContent = 'framed page ran';" +
      "try { parent.document.title = 'pwned'; } catch (e) {}" +
      "try { document.cookie = 'a=1'; } catch (e) {}" +
      "</script></body>");
    put(path.join(my, "report.pdf"), pdf("Quarterly figures"));
    put(path.join(my, "picture.png"), png(48, 32));
    put(path.join(my, "tone.wav"), wav());
    put(path.join(my, "clip.mp4"), Buffer.from("not really a video"));
    put(path.join(my, "letter.docx"), Buffer.from("PK"));
    put(path.join(my, "empty.txt"), "");
    put(path.join(my, "broken.xlsx"), "this is no workbook");
  });
  page = ws.page;
  await ws.open();
  await page.waitForSelector("#view_warehouse .vrow .name-text");
});

after(async () => { if (ws) await ws.close(); });

async function openDoc(name) {
  await openDocument(page, name);
  await page.waitForFunction((n) => {
    const title = document.querySelector("#viewer .vw-title");
    const body = document.querySelector("#viewer .vw-body");
    return title && title.textContent === n && body && !body.hasAttribute("aria-busy");
  }, name);
}

const fetchText = (href) => page.evaluate((h) => fetch(h).then((r) => r.text()), href);

test("tables: CSV cells stay text, TSV, and workbook sheets with CSV and JSON downloads", async () => {
  await openDoc("people.csv");
  assert.deepEqual(await page.$$eval("#viewer table.data thead th", (t) => t.map((c) => c.textContent)), ["#", "name", "city"]);
  assert.equal(await page.$eval("#viewer table.data tbody tr td:nth-child(2)", (c) => c.textContent), "<b>Ada</b>");
  assert.equal(await page.$$eval("#viewer table.data b", (b) => b.length), 0);
  assert.match(await page.textContent("#viewer .vw-body"), /2 rows, 2 columns/);
  await ws.shot("csv");

  await openDoc("tabs.tsv");
  assert.deepEqual(await page.$$eval("#viewer table.data tbody td", (t) => t.map((c) => c.textContent)), ["1", "1", "2"]);

  await openDoc("book.xlsx");
  assert.deepEqual(await page.$$eval("#viewer .sheet-tab", (t) => t.map((c) => c.textContent)), ["People", "Cities"]);
  assert.equal(await page.$eval("#viewer table.data tbody tr:nth-child(2) td:nth-child(2)", (c) => c.textContent), "Alan");
  const csv = await page.getAttribute("#viewer a[title='Download this sheet as CSV']", "href");
  assert.equal(await fetchText(csv), "name,age\r\nAda,36\r\nAlan,41\r\n");
  assert.equal(await page.getAttribute("#viewer a[title='Download this sheet as CSV']", "download"), "book - People.csv");
  await ws.shot("xlsx");
  await page.click("#viewer .sheet-tab:text-is('Cities')");
  await page.waitForFunction(() => (document.querySelector("#viewer .sheet-tab.on") || {}).textContent === "Cities" &&
    document.querySelector("#viewer table.data tbody td:nth-child(2)").textContent === "Paris");
  const json = await page.getAttribute("#viewer a[title='Download this sheet as JSON']", "href");
  assert.deepEqual(JSON.parse(await fetchText(json)), [{ city: "Paris" }]);
});

test("Markdown is rendered, its directives drawn, and nothing of it runs", async () => {
  await openDoc("field notes.md");
  await page.waitForSelector("#viewer .markdown h1");
  assert.equal(await page.textContent("#viewer .markdown h1"), "Field notes");
  assert.equal(await page.textContent("#viewer .markdown strong"), "bold");
  assert.equal(await page.getAttribute("#viewer .markdown a[href^='https']", "target"), "_blank");
  assert.ok(await page.$("#viewer .markdown pre code .hljs-keyword"), "the code block is highlighted");
  assert.equal(await page.textContent("#viewer .markdown .vt-note"), "Counts are from the first survey.");
  assert.deepEqual(await page.$$eval("#viewer .vt-kpi-value", (v) => v.map((e) => e.textContent)), ["12", "340"]);
  assert.equal(await page.$eval("#viewer .vt-bar-fill", (b) => b.style.width), "70%");
  assert.equal(await page.$$eval("#viewer .markdown script", (s) => s.length), 0);
  assert.equal(await page.$$eval("#viewer .markdown [onerror]", (s) => s.length), 0);
  assert.equal(await page.$$eval("#viewer .markdown a[href^='javascript']", (s) => s.length), 0);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await ws.shot("markdown");
  // The source is one click away.
  await page.click("#viewer button:has-text('Show source')");
  assert.equal(await page.isVisible("#viewer pre.md-source"), true);
  assert.match(await page.textContent("#viewer pre.md-source"), /^# Field notes/);
});

test("code and JSON are highlighted, text is shown as it is", async () => {
  await openDoc("script.py");
  await page.waitForSelector("#viewer pre.code .hljs-keyword");
  assert.match(await page.textContent("#viewer pre.code"), /def main\(\):/);
  await ws.shot("code");

  await openDoc("data.json");
  await page.waitForSelector("#viewer pre.code .hljs-attr");
  assert.equal(await page.textContent("#viewer pre.code"), '{\n  "b": 1,\n  "a": [\n    true,\n    null,\n    "<i>x</i>"\n  ]\n}');
  assert.equal(await page.$$eval("#viewer pre.code i", (i) => i.length), 0);

  // Records are a table, their text one click away; other values stay text.
  await openDoc("events.ndjson");
  assert.deepEqual(await page.$$eval("#viewer table.data thead th", (t) => t.map((c) => c.textContent)), ["#", "n", "tag", "extra"]);
  assert.deepEqual(await page.$$eval("#viewer table.data tbody tr", (rows) => rows.map((r) => [...r.cells].slice(1).map((c) => c.textContent))),
    [["1", "<b>a</b>", ""], ["2", "", '{"deep":[1]}']]);
  await page.click("#viewer button:has-text('Show as text')");
  assert.equal(await page.isVisible("#viewer pre.code"), true);
  assert.match(await page.textContent("#viewer pre.code"), /"tag": "<b>a<\/b>"\n}\n\n{\n {2}"n": 2/);
  await ws.shot("ndjson-text");
  await openDoc("values.ndjson");
  assert.equal(await page.$("#viewer table.data"), null);
  assert.equal(await page.textContent("#viewer pre.code"), '1\n\n"two"');

  await openDoc("plain.txt");
  assert.equal(await page.textContent("#viewer pre.text"), "first line\n<script>alert(1)</script>\n");

  await openDoc("empty.txt");
  assert.match(await page.textContent("#viewer .vw-body"), /This file is empty/);

  // A file that can't be read says so and offers to try again.
  await openDoc("broken.xlsx");
  assert.equal(await page.textContent("#viewer .vw-error p"), "This file couldn't be read.");
  assert.equal(await page.isVisible("#viewer .vw-error button:has-text('Try again')"), true);
});

test("a web page runs in its sandbox, apart from the workspace", async () => {
  const title = await page.title();
  await openDoc("page.html");
  const frame = await page.waitForSelector("#viewer iframe.doc-frame");
  assert.equal(await frame.getAttribute("sandbox"), "allow-scripts allow-popups allow-popups-to-escape-sandbox");
  const content = await frame.contentFrame();
  await content.waitForFunction(() => document.getElementById("p").textContent === "framed page ran");
  assert.equal(await content.evaluate(() => origin), "null");
  assert.equal(await page.title(), title);
  await ws.shot("html");
});

test("PDF, image, audio and video come from the raw route; other files say they can't be shown", async () => {
  await openDoc("report.pdf");
  const pdfSrc = await page.getAttribute("#viewer iframe.pdf", "src");
  assert.equal(await page.evaluate((h) => fetch(h).then((r) => r.headers.get("Content-Type")), pdfSrc), "application/pdf");
  await page.waitForTimeout(1500);  // only so that the picture shows the page drawn
  await ws.shot("pdf");

  await openDoc("picture.png");
  await page.waitForFunction(() => { const i = document.querySelector("#viewer img.doc-image"); return i && i.complete && i.naturalWidth === 48; });
  await ws.shot("image");

  await openDoc("tone.wav");
  await page.waitForFunction(() => { const a = document.querySelector("#viewer audio"); return a && a.duration > 0.4 && a.duration < 0.6; });

  await openDoc("clip.mp4");
  assert.match(await page.getAttribute("#viewer video", "src"), /\/qvl\/warehouse\/documents\/loc_[0-9a-f]{16}\/raw$/);

  await openDoc("letter.docx");
  assert.match(await page.textContent("#viewer .vw-none"), /Word documents can't be shown here/);
  assert.match(await page.getAttribute("#viewer a[title='Download the file']", "href"), /\/raw$/);

  assert.deepEqual(ws.errors.map(String), []);
  assert.deepEqual(ws.outside, []);
});
