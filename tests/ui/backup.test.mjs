// The cloud backup panel against the fake vendor: a folder chosen for backup is sent, a removal
// that changes nothing says so, a reported problem shows and "Back up now" clears it, and a
// folder is published as a page, found again and removed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, skipUnlessReady, put } from "./support/harness.mjs";

skipUnlessReady();
const ACCOUNT = { key: "acct-ui-backup", email: "ann@example.com", name: "Ann" };
let ws;
let page;

before(async () => {
  ws = await startWorkspace("backup", (dirs) => {
    fs.writeFileSync(path.join(dirs.home, "secrets.json"), JSON.stringify({ account_key: ACCOUNT.key }), { mode: 0o600 });
    put(path.join(dirs.my, "Reports", "2024.csv"), "a,b\n1,2\n");
    put(path.join(dirs.my, "Reports", "q1", "sales.csv"), "x\n");
    put(path.join(dirs.my, "Notes", "todo.txt"), "stays local");
  }, { account: ACCOUNT });
  page = ws.page;
  await ws.open();
});

after(async () => { if (ws) await ws.close(); });

const uploads = () => ws.vendor.requests.filter((r) => r.url === "/qvl/public/desktop/backup");
const said = (pattern) => page.waitForFunction((p) => new RegExp(p).test(document.querySelector("#backup_panel .backup-said").textContent), pattern.source);

test("a chosen folder is backed up in the background", async () => {
  await page.click("#backup_button");
  await page.waitForSelector("#backup_panel .backup-body:not([hidden])");
  await page.fill("#publish_folder", "Reports");
  await page.click("#backup_panel .backup-folder");
  await said(/Backing up 2 file\(s\)/);
  await page.waitForFunction(() => [...document.querySelectorAll("#backup_panel .backup-path")].some((e) => e.textContent === "Reports/"));
  for (let i = 0; i < 500 && uploads().length < 2; i++) await new Promise((r) => setTimeout(r, 20));
  const sent = uploads().map((r) => /name="path"\r\n\r\n([^\r]*)/.exec(r.body)[1]).sort();
  assert.deepEqual(sent, ["Reports/2024.csv", "Reports/q1/sales.csv"]);
  await page.click("#backup_panel .backup-now");
  await page.waitForFunction(() => /Last backup:/.test(document.querySelector("#backup_panel .backup-last").textContent));
  await ws.shot("panel");
});

test("stopping a sub-folder of a backed-up folder says it stays backed up", async () => {
  await page.fill("#publish_folder", "Reports/q1");
  await page.click("#backup_panel .backup-folder-stop");
  await said(/Still backed up/);
  await page.fill("#publish_folder", "Reports");
  await page.click("#backup_panel .backup-folder-stop");
  await said(/No longer backed up/);
  await page.waitForFunction(() => /Nothing is backed up yet/.test(document.querySelector("#backup_panel .backup-paths").textContent));
});

test("a folder is published as a page, found again and removed", async () => {
  await page.fill("#publish_folder", " Reports/ ");
  await page.fill("#publish_name", "Sales");
  await page.selectOption("#publish_visibility", "invited");
  await page.fill("#publish_emails", "bob@example.com, eve@example.com");
  await page.click("#backup_panel .publish-go");
  await said(/Published/);
  const link = await page.getAttribute("#backup_panel .publish-link", "href");
  assert.equal(link, ws.vendor.url + "/p/reports");
  const stored = ws.vendor.pages.get("Desktop backup/Reports");
  assert.equal(stored.visibility, "invited");
  assert.deepEqual(stored.allowed_emails, ["bob@example.com", "eve@example.com"]);
  await ws.shot("published");

  await page.reload();
  await page.waitForSelector("#vtl_boot", { state: "detached" });
  await page.click("#backup_button");
  await page.fill("#publish_folder", "Reports");
  await page.dispatchEvent("#publish_folder", "change");
  await page.waitForSelector("#backup_panel .publish-remove:not([hidden])");
  await page.click("#backup_panel .publish-remove");
  await said(/The page is removed/);
  assert.equal(ws.vendor.pages.size, 0);
  assert.deepEqual(ws.errors, []);
  assert.deepEqual(ws.outside, []);
});
