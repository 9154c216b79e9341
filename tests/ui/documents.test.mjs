// The document list: a file added on disk shows up, the list stays small in the page with
// 20,000 documents, the partial-scan notice, filters by name, format and folder, sorting, the
// keyboard, and the empty state of a new workspace.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, put, skipUnlessReady } from "./support/harness.mjs";

skipUnlessReady();
const open = [];
after(async () => { for (const ws of open) await ws.close(); });

async function refreshUntil(ws, check) {
  for (let i = 0; i < 30; i++) {
    if (await check()) return true;
    await ws.page.click("#view_warehouse button[aria-label='Refresh the list']");
    await ws.page.waitForTimeout(1000);
  }
  return false;
}

test("a large workspace: the list, its notice, filters, folders, sorting and the keyboard", async () => {
  const ws = await startWorkspace("documents", ({ home, my, root }) => {
    put(path.join(my, "Quarterly report.csv"), "quarter,revenue\nQ1,10\n");
    put(path.join(my, "Notes", "Plan.md"), "# Plan\n");
    put(path.join(my, "big photo.png"), Buffer.alloc(3 * 1024 * 1024));
    // A linked folder with more files than the workspace lists.
    const archive = path.join(root, "archive");
    for (let d = 0; d < 21; d++) {
      const dir = path.join(archive, "box " + String(d).padStart(2, "0"));
      fs.mkdirSync(dir, { recursive: true });
      for (let f = 0; f < 1000; f++) fs.writeFileSync(path.join(dir, "item " + f + ".txt"), "x");
    }
    put(path.join(home, "config.json"), JSON.stringify({ folders: [{ path: archive, label: "archive" }] }));
  });
  open.push(ws);
  const { page } = ws;
  await ws.open();

  await page.waitForSelector("#view_warehouse .vrow .name-text");
  assert.match(await page.textContent("#view_warehouse .summary"), /20,000 documents/);
  assert.equal(await page.isVisible("#view_warehouse .notice.partial"), true);
  assert.match(await page.textContent("#view_warehouse .notice.partial"), /Not every file is listed/);
  // Only the rows in view are in the page.
  const drawn = await page.$$eval("#view_warehouse .vrow:not([hidden])", (rows) => rows.length);
  assert.ok(drawn > 5 && drawn < 120, "rows drawn: " + drawn);
  await ws.shot("large-list");

  // The end of the list is reachable and drawn when scrolled to.
  await page.focus("#view_warehouse .vlist");
  await page.keyboard.press("End");
  await page.waitForFunction(() => document.querySelector("#view_warehouse .vrow.cursor") !== null);
  const last = await page.$eval("#view_warehouse .vrow.cursor", (r) => Number(r.dataset.index));
  assert.equal(last, 19999);

  // Filter by name, then by format, then clear.
  await page.fill("#view_warehouse input.filter", "quarterly");
  await page.waitForFunction(() => document.querySelectorAll("#view_warehouse .vrow:not([hidden])").length === 1);
  assert.deepEqual(await ws.rowNames(), ["Quarterly report.csv"]);
  assert.match(await page.textContent("#view_warehouse .summary"), /^1 of 20,000 documents/);
  await page.fill("#view_warehouse input.filter", "no such name");
  await page.waitForSelector("#view_warehouse .list-empty:not([hidden])");
  assert.match(await page.textContent("#view_warehouse .list-empty"), /Nothing matches/);
  await page.click("#view_warehouse .list-empty button");
  await page.selectOption("#view_warehouse select.format", "image");
  await page.waitForFunction(() => document.querySelectorAll("#view_warehouse .vrow:not([hidden])").length === 1);
  assert.deepEqual(await ws.rowNames(), ["big photo.png"]);
  assert.match(await page.textContent("#view_warehouse .vrow .col-size"), /3\.0 MB/);
  await page.selectOption("#view_warehouse select.format", "");

  // Folders: the My folder's sub-folder, then the linked folder.
  await page.click("#view_warehouse .tree-row:has-text('Notes')");
  await page.waitForFunction(() => document.querySelectorAll("#view_warehouse .vrow:not([hidden])").length === 1);
  assert.deepEqual(await ws.rowNames(), ["Plan.md"]);
  await page.click("#view_warehouse .tree-row[data-key='path:archive']");
  await page.waitForFunction(() => document.querySelector("#view_warehouse .folderbar").textContent.includes("Unlink folder"));
  await page.click("#view_warehouse .tree-row[data-key='my:']");
  await page.waitForFunction(() => document.querySelectorAll("#view_warehouse .vrow:not([hidden])").length === 3);

  // Sorting by size puts the biggest first.
  await page.click("#view_warehouse .list-head button[data-sort='size']");
  assert.equal((await ws.rowNames())[0], "big photo.png");
  assert.equal(await page.getAttribute("#view_warehouse .list-head button[data-sort='size']", "aria-sort"), "descending");

  // The keyboard opens documents: Down moves and shows, the viewer follows.
  await page.click("#view_warehouse .list-head button[data-sort='name']");
  await page.focus("#view_warehouse .vlist");
  await page.keyboard.press("Home");
  await page.waitForFunction(() => (document.querySelector("#viewer .vw-title") || {}).textContent === "big photo.png");
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => (document.querySelector("#viewer .vw-title") || {}).textContent === "Plan.md");
  assert.equal(await page.$eval("#view_warehouse .vrow.selected .name-text", (e) => e.textContent), "Plan.md");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#viewer .vw-placeholder");

  // A file put into the My folder on disk appears once the list is looked at again.
  put(path.join(ws.my, "Fresh findings.txt"), "found");
  await page.click("#view_warehouse .tree-row[data-key='my:']");
  assert.ok(await refreshUntil(ws, async () => (await ws.rowNames()).includes("Fresh findings.txt")));
  await ws.shot("my-folder");
  // The document closed with Escape stayed closed, though its preview was still on its way.
  assert.notEqual(await page.$("#viewer .vw-placeholder"), null);

  // The views switch by the address: the Ask panel, then back to the documents.
  await page.click(".views-nav a[data-view-link='ask']");
  await page.waitForSelector("#ask:not([hidden])");
  assert.equal(await page.isHidden("#view_warehouse"), true);
  assert.equal(await page.evaluate(() => location.hash), "#ask");
  await ws.shot("ask-view");
  await page.goBack();
  await page.waitForSelector("#view_warehouse:not([hidden])");
  assert.equal(await page.getAttribute(".views-nav a[data-view-link='warehouse']", "aria-current"), "page");

  assert.deepEqual(ws.errors.map(String), []);
  assert.deepEqual(ws.outside, []);
});

test("an empty workspace says so, offers its first steps, and keeps the program alive", async () => {
  const ws = await startWorkspace("documents-empty");
  open.push(ws);
  await ws.page.clock.install();
  await ws.open();
  // The page tells the program it is still open every 15 seconds.
  const alive = ws.page.waitForRequest((r) => r.url().endsWith("/qvl/local/alive") && r.method() === "GET");
  await ws.page.clock.fastForward(16000);
  await alive;
  const empty = await ws.page.waitForSelector("#view_warehouse .list-empty.whse-empty");
  assert.match(await empty.textContent(), /Your workspace is empty/);
  for (const label of ["Add files and folders", "Upload files", "Add sample files", "Write a note"]) {
    assert.equal(await ws.page.isVisible(`#view_warehouse .list-empty button:has-text('${label}')`), true, label);
  }
  assert.equal(await ws.page.isVisible("#view_warehouse .notice.partial"), false);
  assert.equal(await ws.page.evaluate(() => document.documentElement.classList.contains("vtl-loading")), false);
  await ws.shot("empty");
  assert.deepEqual(ws.errors.map(String), []);
});
