// The Add pop-up: look through the home folder by crumbs, link a folder and see its files,
// find a file by name deep below and copy it in, link a folder by its path, make a new folder,
// and unlink a folder again.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, put, skipUnlessReady } from "./support/harness.mjs";

skipUnlessReady();
let ws;
let page;

before(async () => {
  ws = await startWorkspace("add", ({ user, root }) => {
    put(path.join(user, "Documents", "Reports", "q1.csv"), "a\n1\n");
    put(path.join(user, "Documents", "Reports", "q2.csv"), "a\n2\n");
    put(path.join(user, "Documents", "letters", "hello.txt"), "hello");
    fs.mkdirSync(path.join(user, "Desktop"), { recursive: true });
    put(path.join(user, "Downloads", "photo.png"), "png");
    put(path.join(user, "projects", "deep", "deeper", "target-notes.md"), "# Found me");
    put(path.join(user, ".hidden", "target-secret.md"), "hidden");
    put(path.join(root, "outside", "far away.txt"), "far");
  });
  page = ws.page;
  await ws.open();
});

after(async () => { if (ws) await ws.close(); });

const entries = () => page.$$eval(".add-dialog .entry .entry-name", (e) => e.map((x) => x.textContent));
const crumbs = () => page.$$eval(".add-dialog .crumb", (e) => e.map((x) => x.textContent));

async function listed(name) {
  await page.waitForFunction((n) => [...document.querySelectorAll("#view_warehouse .vrow:not([hidden]) .name-text")].some((e) => e.textContent === n), name);
}

test("browse the home folder by crumbs and link a folder: its files are listed", async () => {
  await page.click("#add_button");
  await page.waitForSelector(".add-dialog[open] .entry");
  assert.deepEqual(await crumbs(), ["Home"]);
  assert.deepEqual(await entries(), ["Desktop", "Documents", "Downloads", "projects"]);
  assert.deepEqual(await page.$$eval(".add-dialog .linked-box .linked-name", (e) => e.map((x) => x.textContent)), ["Documents", "Desktop", "Downloads"]);
  await ws.shot("home");

  await page.click(".add-dialog .entry-open:has-text('Documents')");
  await page.waitForFunction(() => document.querySelectorAll(".add-dialog .crumb").length === 2);
  assert.deepEqual(await crumbs(), ["Home", "Documents"]);
  assert.deepEqual(await entries(), ["letters", "Reports"]);
  await page.click(".add-dialog .entry-open:has-text('Reports')");
  await page.waitForFunction(() => document.querySelectorAll(".add-dialog .crumb").length === 3);
  assert.deepEqual(await entries(), ["q1.csv", "q2.csv"]);
  await page.click(".add-dialog button:has-text('Link this folder')");
  await page.waitForSelector(".add-dialog .linked-list .linked-name:text-is('Reports')");
  await ws.shot("linked");

  // Back up by the crumbs.
  await page.click(".add-dialog .crumb:text-is('Home')");
  await page.waitForFunction(() => document.querySelectorAll(".add-dialog .crumb").length === 1);

  await page.keyboard.press("Escape");
  await page.waitForSelector(".add-dialog", { state: "detached" });
  await listed("q1.csv");
  await listed("q2.csv");
  assert.equal(await page.isVisible("#view_warehouse .tree-row[data-key='path:Reports']"), true);
  const config = JSON.parse(fs.readFileSync(path.join(ws.home, "config.json"), "utf8"));
  assert.deepEqual(config.folders.map((f) => f.label), ["Reports"]);
});

test("find by name below a folder and copy the file into My Veltrada", async () => {
  await page.click("#add_button");
  await page.waitForSelector(".add-dialog[open] .entry");
  await page.fill(".add-dialog input.filter", "target");
  await page.waitForFunction(() => /match/.test(document.querySelector(".add-dialog .browse-notice").textContent));
  assert.deepEqual(await entries(), ["target-notes.md"]);
  assert.equal(await page.textContent(".add-dialog .entry-in"), "in projects/deep/deeper");
  await page.check(".add-dialog .entry input[type=checkbox]");
  assert.match(await page.textContent(".add-dialog .browse-foot"), /1 file to copy/);
  await ws.shot("search");
  await page.click(".add-dialog button:has-text('Add chosen')");
  await page.waitForFunction(() => /Added 1 item/.test(document.querySelector("#toasts").textContent));
  assert.equal(fs.readFileSync(path.join(ws.my, "target-notes.md"), "utf8"), "# Found me");
  // The original stays where it was.
  assert.equal(fs.existsSync(path.join(ws.user, "projects", "deep", "deeper", "target-notes.md")), true);
});

test("link a folder by its path, make a new folder, and unlink", async () => {
  await page.fill(".add-dialog input[aria-label='Folder path to link']", path.join(ws.root, "outside"));
  await page.click(".add-dialog form.inline-form button:has-text('Link')");
  await page.waitForSelector(".add-dialog .linked-list .linked-name:text-is('outside')");

  // A path that is not a folder is refused with a sentence.
  await page.fill(".add-dialog input[aria-label='Folder path to link']", path.join(ws.root, "no such folder"));
  await page.click(".add-dialog form.inline-form button:has-text('Link')");
  await page.waitForFunction(() => /not a folder/.test(document.querySelector("#toasts").textContent));

  await page.fill(".add-dialog input[aria-label='New folder name']", "Inbox");
  await page.click(".add-dialog form.inline-form button:has-text('Create')");
  await page.waitForFunction(() => /Made the folder “Inbox”/.test(document.querySelector("#toasts").textContent));
  assert.equal(fs.statSync(path.join(ws.my, "Inbox")).isDirectory(), true);
  await page.fill(".add-dialog input[aria-label='New folder name']", "a/b");
  await page.click(".add-dialog form.inline-form button:has-text('Create')");
  await page.waitForFunction(() => /can't be empty/.test(document.querySelector("#toasts").textContent));

  await page.click(".add-dialog button[aria-label='Unlink Reports']");
  await page.waitForFunction(() => ![...document.querySelectorAll(".add-dialog .linked-list .linked-name")].some((e) => e.textContent === "Reports"));
  assert.equal(fs.existsSync(path.join(ws.user, "Documents", "Reports", "q1.csv")), true);
  await page.click(".add-dialog button[aria-label='Close']");

  await listed("far away.txt");
  await listed("target-notes.md");
  await page.waitForSelector("#view_warehouse .tree-row[data-key='path:Inbox']");
  assert.equal(await page.$("#view_warehouse .tree-row[data-key='path:Reports']"), null);
  assert.deepEqual(ws.errors.map(String), []);
  assert.deepEqual(ws.outside, []);
});
