// The Prep data screen's database steps: a source typed in (kind and file), tested, its table
// picked from the listing and previewed; a destination on a saved connection whose columns are
// listed, upserting by a key; the flow saved and run writes the table.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { startWorkspace, skipUnlessReady } from "./support/harness.mjs";
import { addStep } from "./support/prep_page.mjs";

skipUnlessReady();
const open = [];
after(async () => { for (const ws of open) await ws.close(); });

const D = "#view_prep .prep-detail";
const control = (label) => `${D} [aria-label="${label}"]`;
const sqlite = (file, sql) => execFileSync("/usr/bin/sqlite3", [file], { input: sql, encoding: "utf8" });

async function testConnection(page) {
  await page.click(`${D} button:has-text('Test connection')`);
  await page.waitForFunction((sel) => !/Connecting/.test(document.querySelector(sel)?.textContent || "x"), `${D} .prep-db-status`);
  return page.textContent(`${D} .prep-db-status`);
}

test("a database source and destination are set up, tested, previewed and run from the screen", async () => {
  let shop;
  const ws = await startWorkspace("prep-database", (dirs) => {
    shop = path.join(dirs.my, "shop.db");
    sqlite(shop, "CREATE TABLE people (id INTEGER, name TEXT); INSERT INTO people VALUES (1, 'Ada'), (2, 'Bo'), (2, 'Bob');");
  });
  open.push(ws);
  const { page } = ws;
  const connection = await ws.call("POST", "/qvl/local/dataprep/connection", { name: "Shop file", kind: "sqlite", path: shop });
  assert.equal(connection.status, 200);
  const saved = await ws.call("POST", "/qvl/local/dataprep/flow", { flow: { name: "Copy people", activities: [], schedule: {} } });
  await ws.open("#prep/" + encodeURIComponent(saved.body.id));
  await page.waitForSelector("#view_prep .prep-editor");

  // A source typed in: a failing test says why, a good one lists the tables for the picker.
  await addStep(page, "Read from a database");
  await page.selectOption(control("Database kind"), "sqlite");
  await page.fill(control("Database file"), path.join(ws.my, "missing.db"));
  assert.equal(await testConnection(page), "The database file was not found: missing.db");
  await page.fill(control("Database file"), shop);
  assert.equal(await testConnection(page), "Connected (sqlite). 1 table.");
  assert.deepEqual(await page.$$eval(`${D} datalist option`, (os) => os.map((o) => o.value)), ["people"]);
  await page.fill(control("Table"), "people");
  await page.fill(control("Query"), "SELECT id, name FROM people ORDER BY name");
  await page.click("#view_prep button:has-text('Preview this step')");
  await page.waitForSelector("#view_prep .prep-preview table");
  const names = await page.$$eval("#view_prep .prep-preview tbody tr", (trs) => trs.map((tr) => tr.children[1].textContent));
  assert.deepEqual(names, ["Ada", "Bo", "Bob"]);
  await ws.shot("source");

  // A destination on the saved connection: the columns of an existing table are listed.
  await addStep(page, "Save to a database");
  await page.selectOption(control("Saved connection"), { label: "Shop file" });
  assert.equal(await page.$(control("Host")), null);
  assert.equal(await testConnection(page), "Connected (sqlite). 1 table.");
  await page.fill(control("Save into table"), "people");
  await page.waitForFunction((sel) => /Columns: id \(INTEGER\), name \(TEXT\)/.test(document.querySelector(sel)?.textContent || ""),
    `${D} .prep-db-columns`);
  await page.fill(control("Save into table"), "people_copy");
  await page.waitForFunction((sel) => /doesn't exist yet/.test(document.querySelector(sel)?.textContent || ""), `${D} .prep-db-columns`);
  await page.selectOption(control("Write mode"), "upsert");
  await page.fill(control("Key columns"), "id");
  await page.selectOption(control("When a row fails"), "skip");
  await ws.shot("destination");
  await page.click("#view_prep .prep-head button:text-is('Save')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-state")?.textContent === "Saved");

  const stored = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(saved.body.id))).body;
  const write = stored.activities.find((a) => a.activityType === "db_write");
  assert.deepEqual(write.settings, { connection_id: connection.body.id, table: "people_copy", mode: "upsert", keys: ["id"], on_error: "skip" });
  const started = await ws.call("POST", "/qvl/local/dataprep/run", { id: saved.body.id });
  assert.equal(started.status, 200);
  let record;
  for (let i = 0; i < 200; i++) {
    record = (await ws.call("GET", `/qvl/local/dataprep/run?flow=${saved.body.id}&id=${started.body.run.id}`)).body;
    if (record.status !== "running") break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(record.status, "done", JSON.stringify(record));
  assert.equal(sqlite(shop, "SELECT id, name FROM people_copy ORDER BY id;"), "1|Ada\n2|Bob\n");
  assert.deepEqual(ws.errors.map(String), []);
});
