// Details of the Documents and Research views a new user meets: a large note opens read-only
// with the reason; task lists keep their boxes and links between notes open in the viewer; a
// UTF-8 file opened raw reads right; an empty research library is an empty library; linking a
// folder twice, or the whole home folder, is caught; an upload shows where it went.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startWorkspace, put, skipUnlessReady, openDocument } from "./support/harness.mjs";

skipUnlessReady();
const open = [];
after(async () => { for (const ws of open) await ws.close(); });

test("a large note is read-only, task lists and links between notes work, raw text is UTF-8", async () => {
  const ws = await startWorkspace("details-viewer", ({ my }) => {
    put(path.join(my, "huge.txt"), "line of a long log\n".repeat(200000));  // about 3.6 MB
    put(path.join(my, "small.txt"), "short");
    put(path.join(my, "index.md"), "# Index\n\n- [x] done\n- [ ] to do\n\nSee [the plan](Projects/plan%20B.md) and [gone](missing.md).\n");
    put(path.join(my, "Projects", "plan B.md"), "# Plan B\n\nBack to [the index](../index.md).\n");
    put(path.join(my, "names.txt"), "Chloé, Zoë, Øyvind\n");
  });
  open.push(ws);
  const { page } = ws;
  await ws.open("#warehouse");

  await openDocument(page, "huge.txt");
  await page.waitForSelector("#viewer .vw-read-only");
  assert.match(await page.textContent("#viewer .vw-read-only"), /too large to edit here .* opens read-only/);
  assert.equal(await page.isVisible("#viewer .vw-head button:has-text('Edit')"), false);
  await openDocument(page, "small.txt");
  await page.waitForSelector("#viewer .vw-head button:has-text('Edit')");
  assert.equal(await page.isVisible("#viewer .vw-read-only"), false);

  await openDocument(page, "index.md");
  await page.waitForSelector("#viewer .markdown li input[type=checkbox]");
  const boxes = await page.$$eval("#viewer .markdown input", (els) => els.map((e) => [e.type, e.checked, e.disabled]));
  assert.deepEqual(boxes, [["checkbox", true, true], ["checkbox", false, true]]);
  await page.click("#viewer .markdown a:text-is('the plan')");
  await page.waitForSelector("#viewer .vw-title:text-is('plan B.md')");
  await page.click("#viewer .markdown a:text-is('the index')");
  await page.waitForSelector("#viewer .vw-title:text-is('index.md')");
  await page.click("#viewer .markdown a:text-is('gone')");
  await page.waitForFunction(() => /“missing\.md” isn't in your workspace/.test(document.querySelector("#toasts").textContent));
  assert.equal(ws.context.pages().length, 1, "a link between notes opened a window");
  await ws.shot("task-list");

  // "Open" shows the raw file: declared UTF-8, so the accents read right.
  await openDocument(page, "names.txt");
  const [raw] = await Promise.all([ws.context.waitForEvent("page"), page.click("#viewer .vw-head a:has-text('Open')")]);
  await raw.waitForLoadState();
  assert.equal((await raw.textContent("body")).trim(), "Chloé, Zoë, Øyvind");
  await raw.close();
  assert.deepEqual(ws.errors.map(String), []);
});

test("an empty research library says it is empty, not unreachable", async () => {
  const ws = await startWorkspace("details-empty-library", null, { library: { ok: true, docs: [], targets: {}, sections: [] } });
  open.push(ws);
  await ws.open("#research");
  const empty = await ws.page.waitForSelector("#view_research .list-empty:not([hidden])");
  const text = await empty.textContent();
  assert.match(text, /The research library is empty/);
  assert.doesNotMatch(text, /isn't available|connection/);
  await ws.shot("empty-library");
  assert.deepEqual(ws.errors.map(String), []);
});

test("linking a folder twice or the whole home folder is caught; an upload shows where it went", async () => {
  const ws = await startWorkspace("details-linking", ({ user }) => {
    put(path.join(user, "Papers", "a.md"), "# A");
  });
  open.push(ws);
  const { page } = ws;
  await ws.open("#warehouse");
  await page.click("#add_button");
  await page.waitForSelector("dialog.add-dialog[open] .entry");
  const link = async (p) => {
    await page.fill(".add-dialog input[aria-label='Folder path to link']", p);
    await page.click(".add-dialog form.inline-form button:has-text('Link')");
  };

  await link(path.join(ws.user, "Papers"));
  await page.waitForFunction(() => /Linked “Papers”/.test(document.querySelector("#toasts").textContent));
  await link(path.join(ws.user, "Papers") + "/");
  await page.waitForFunction(() => /“Papers” is already linked/.test(document.querySelector("#toasts").textContent));

  // The whole home folder asks first; Cancel links nothing.
  await link(ws.user);
  const ask = await page.waitForSelector("dialog.dialog[open]:has-text('whole home folder')");
  await ask.$("button:text-is('Cancel')").then((b) => b.click());
  const saved = await ws.call("GET", "/qvl/local/folders");
  assert.deepEqual(saved.body.folders.map((f) => f.path), [path.join(ws.user, "Papers")]);
  await page.keyboard.press("Escape");

  // An upload: the toast names the stored file and where, and the list shows it.
  await page.fill("#view_warehouse input.filter", "zzz");
  await page.waitForFunction(() => !document.querySelector("#view_warehouse .vrow:not([hidden])"));
  const chooser = page.waitForEvent("filechooser");
  await page.evaluate(() => window.VTWorkspace && import("/qvl/ws/upload.js").then((m) => m.chooseUpload()));
  await (await chooser).setFiles({ name: "report.csv", mimeType: "text/csv", buffer: Buffer.from("q,v\n1,2\n") });
  await page.waitForFunction(() => /Uploaded “report\.csv” into My Veltrada, at its top level/.test(document.querySelector("#toasts").textContent));
  await page.waitForSelector("#view_warehouse .vrow.selected .name-text:text-is('report.csv')");
  assert.equal(await page.inputValue("#view_warehouse input.filter"), "");
  await ws.shot("upload-revealed");
  assert.deepEqual(ws.errors.map(String), []);
});
