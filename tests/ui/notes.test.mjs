// Notes: write a new one and see it saved and listed, rename it by its title, finish it and
// see it rendered, edit it again, a rename onto a taken name, and files that can't be edited.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, put, skipUnlessReady, openDocument } from "./support/harness.mjs";

skipUnlessReady();
let ws;
let page;

before(async () => {
  ws = await startWorkspace("notes", ({ my, root, home }) => {
    put(path.join(my, "Notes", "Taken.md"), "already here");
    put(path.join(my, "figures.csv"), "a,b\n1,2\n");
    put(path.join(root, "shared", "their notes.md"), "# Theirs");
    put(path.join(home, "config.json"), JSON.stringify({ folders: [{ path: path.join(root, "shared"), label: "shared" }] }));
  });
  page = ws.page;
  await ws.open();
});

after(async () => { if (ws) await ws.close(); });

const notes = () => path.join(ws.my, "Notes");

async function listed(name) {
  await page.waitForFunction((n) => [...document.querySelectorAll("#view_warehouse .vrow:not([hidden]) .name-text")].some((e) => e.textContent === n), name);
}

test("a new note is saved as it is typed, listed, renamed by its title, and shown when done", async () => {
  await page.click("#note_button");
  await page.waitForSelector("#viewer .note-editor");
  assert.equal(await page.evaluate(() => document.activeElement.className), "note-title");
  await page.keyboard.type("Meeting plan");
  await page.click("#viewer textarea.note-text");
  await page.keyboard.type("# Agenda\n\n- budget\n- hiring");
  await page.waitForFunction(() => document.querySelector("#viewer .note-status").textContent === "Saved");
  assert.equal(fs.readFileSync(path.join(notes(), "Meeting plan.md"), "utf8"), "# Agenda\n\n- budget\n- hiring");
  await listed("Meeting plan.md");
  await ws.shot("editor");

  // A new title renames the file.
  await page.fill("#viewer input.note-title", "Budget meeting");
  await page.waitForFunction(() => document.querySelector("#viewer .note-status").textContent === "Saved");
  for (let i = 0; i < 50 && !fs.existsSync(path.join(notes(), "Budget meeting.md")); i++) await page.waitForTimeout(100);
  assert.equal(fs.existsSync(path.join(notes(), "Budget meeting.md")), true);
  assert.equal(fs.existsSync(path.join(notes(), "Meeting plan.md")), false);

  await page.click("#viewer button:has-text('Done')");
  await page.waitForFunction(() => (document.querySelector("#viewer .vw-title") || {}).textContent === "Budget meeting.md");
  await page.waitForSelector("#viewer .markdown h1");
  assert.equal(await page.textContent("#viewer .markdown h1"), "Agenda");
  await listed("Budget meeting.md");
  assert.equal(await page.$$eval("#view_warehouse .vrow:not([hidden]) .name-text", (e) => e.filter((x) => x.textContent === "Meeting plan.md").length), 0);
  await ws.shot("shown");
});

test("an existing note is edited in place; a taken name keeps the old one", async () => {
  await page.click("#viewer button:has-text('Edit')");
  await page.waitForSelector("#viewer .note-editor");
  assert.equal(await page.inputValue("#viewer input.note-title"), "Budget meeting");
  assert.equal(await page.inputValue("#viewer textarea.note-text"), "# Agenda\n\n- budget\n- hiring");
  await page.focus("#viewer textarea.note-text");
  await page.keyboard.press("Control+End");
  await page.keyboard.type("\n- travel");
  await page.waitForFunction(() => document.querySelector("#viewer .note-status").textContent === "Saved");
  assert.equal(fs.readFileSync(path.join(notes(), "Budget meeting.md"), "utf8"), "# Agenda\n\n- budget\n- hiring\n- travel");

  await page.fill("#viewer input.note-title", "Taken");
  await page.waitForSelector("#viewer .note-warning:not([hidden])");
  assert.match(await page.textContent("#viewer .note-warning"), /Kept the name “Budget meeting”/);
  assert.equal(fs.readFileSync(path.join(notes(), "Taken.md"), "utf8"), "already here");
  assert.equal(fs.existsSync(path.join(notes(), "Budget meeting.md")), true);
  await ws.shot("taken-name");

  // Ctrl+Enter finishes, as Done does.
  await page.fill("#viewer input.note-title", "Budget meeting");
  await page.keyboard.press("Control+Enter");
  await page.waitForFunction(() => (document.querySelector("#viewer .vw-title") || {}).textContent === "Budget meeting.md");
  assert.equal(await page.$("#viewer .note-editor"), null);
});

test("only notes of My Veltrada offer editing", async () => {
  for (const name of ["figures.csv", "their notes.md"]) {
    await openDocument(page, name);
    await page.waitForFunction((n) => (document.querySelector("#viewer .vw-title") || {}).textContent === n, name);
    assert.equal(await page.$$eval("#viewer button", (b) => b.filter((x) => x.textContent === "Edit").length), 0, name);
  }
  assert.deepEqual(ws.errors.map(String), []);
  assert.deepEqual(ws.outside, []);
});
