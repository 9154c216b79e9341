// Deleting: a document goes to the trash only after the user agrees, a file of a linked folder
// is never deleted, a folder of My Veltrada goes to the trash whole, and a linked folder is only
// unlinked with its files left on disk.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, put, skipUnlessReady, clickDocumentRow } from "./support/harness.mjs";

skipUnlessReady();
let ws;
let page;

before(async () => {
  ws = await startWorkspace("trash", ({ my, root, home }) => {
    put(path.join(my, "old draft.txt"), "draft");
    put(path.join(my, "Projects", "alpha.md"), "# Alpha");
    put(path.join(my, "Projects", "beta.md"), "# Beta");
    put(path.join(root, "shared", "keep.txt"), "mine");
    put(path.join(home, "config.json"), JSON.stringify({ folders: [{ path: path.join(root, "shared"), label: "shared" }] }));
  });
  page = ws.page;
  await ws.open();
  await page.waitForSelector("#view_warehouse .vrow .name-text");
});

after(async () => { if (ws) await ws.close(); });

const names = () => ws.rowNames();
const trashEntries = () => (fs.existsSync(path.join(ws.home, ".trash")) ? fs.readdirSync(path.join(ws.home, ".trash")) : []);

async function choose(name) {
  await clickDocumentRow(page, name);
  await page.waitForFunction((n) => (document.querySelector("#viewer .vw-title") || {}).textContent === n, name);
}

test("a document goes to the trash after the user agrees, and not before", async () => {
  await choose("old draft.txt");
  await page.click("#viewer button:has-text('Delete')");
  const dialog = await page.waitForSelector("dialog[open]");
  assert.equal(await dialog.$eval("h2", (e) => e.textContent), "Move “old draft.txt” to the trash?");
  assert.match(await dialog.textContent(), /\.trash folder/);
  // Cancel has the focus: Enter right away keeps the file.
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "Cancel");
  await ws.shot("confirm");
  await page.keyboard.press("Enter");
  await page.waitForSelector("dialog", { state: "detached" });
  assert.equal(fs.existsSync(path.join(ws.my, "old draft.txt")), true);

  // From the list with the Delete key, then agreeing.
  await page.focus("#view_warehouse .vlist");
  await page.keyboard.press("Delete");
  await page.click("dialog[open] button:has-text('Move to trash')");
  await page.waitForFunction(() => ![...document.querySelectorAll("#view_warehouse .vrow:not([hidden]) .name-text")].some((e) => e.textContent === "old draft.txt"));
  assert.equal(fs.existsSync(path.join(ws.my, "old draft.txt")), false);
  const entries = trashEntries();
  assert.equal(entries.length, 1);
  assert.match(entries[0], /^\d{8}-\d{6}-old draft\.txt$/);
  assert.equal(fs.readFileSync(path.join(ws.home, ".trash", entries[0]), "utf8"), "draft");
  assert.match(await page.textContent("#toasts"), /Moved “old draft\.txt” to the trash/);
  await page.waitForSelector("#viewer .vw-placeholder");
});

test("a refused token changes nothing and tells the user to reload", async () => {
  await page.evaluate(() => { window.VT_LOCAL.token = "stale"; });
  await choose("beta.md");
  await page.click("#viewer button:has-text('Delete')");
  await page.click("dialog[open] button:has-text('Move to trash')");
  const refusal = await page.waitForSelector("dialog[open] h2:text-is('Not moved to the trash')");
  assert.match(await page.textContent("dialog[open]"), /Reload it/);
  await page.click("dialog[open] button:has-text('OK')");
  assert.equal(fs.existsSync(path.join(ws.my, "Projects", "beta.md")), true);
  await page.evaluate((t) => { window.VT_LOCAL.token = t; }, ws.token);
  assert.ok(refusal);
});

test("a file of a linked folder is never deleted", async () => {
  await choose("keep.txt");
  // The viewer does not offer what would always be refused; the list's Delete key explains.
  await page.waitForSelector("#viewer .vw-title:text-is('keep.txt')");
  assert.equal(await page.isVisible("#viewer button:has-text('Delete')"), false);
  await page.focus("#view_warehouse .vlist");
  await page.keyboard.press("Delete");
  const dialog = await page.waitForSelector("dialog[open]");
  assert.match(await dialog.textContent(), /Veltrada doesn't delete your files/);
  await page.click("dialog[open] button:has-text('OK')");
  assert.equal(fs.readFileSync(path.join(ws.root, "shared", "keep.txt"), "utf8"), "mine");
  assert.ok((await names()).includes("keep.txt"));
});

test("a folder of My Veltrada goes to the trash whole; a linked folder is only unlinked", async () => {
  await page.click("#view_warehouse .tree-row[data-key='path:Projects']");
  await page.click("#view_warehouse .folderbar button:has-text('Move folder to trash')");
  const dialog = await page.waitForSelector("dialog[open]");
  assert.match(await dialog.textContent(), /It holds 2 documents/);
  await page.click("dialog[open] button:has-text('Move to trash')");
  await page.waitForFunction(() => !document.querySelector("#view_warehouse .tree-row[data-key='path:Projects']"));
  assert.equal(fs.existsSync(path.join(ws.my, "Projects")), false);
  const folder = trashEntries().find((e) => e.endsWith("-Projects"));
  assert.ok(folder, trashEntries().join(", "));
  assert.deepEqual(fs.readdirSync(path.join(ws.home, ".trash", folder)).sort(), ["alpha.md", "beta.md"]);

  // The linked folder, by the Delete key on its row in the side bar.
  await page.focus("#view_warehouse .tree-row[data-key='path:shared']");
  await page.keyboard.press("Delete");
  const unlink = await page.waitForSelector("dialog[open]");
  assert.match(await unlink.textContent(), /stay on your computer/);
  await ws.shot("unlink");
  await page.click("dialog[open] button:has-text('Unlink')");
  await page.waitForFunction(() => !document.querySelector("#view_warehouse .tree-row[data-key='path:shared']"));
  assert.equal(fs.readFileSync(path.join(ws.root, "shared", "keep.txt"), "utf8"), "mine");
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(ws.home, "config.json"), "utf8")).folders, []);
  assert.equal((await names()).includes("keep.txt"), false);

  assert.deepEqual(ws.errors.map(String), []);
  assert.deepEqual(ws.outside, []);
});
