// The Prep data screen: a flow built from a CSV in the My folder through a filter and a group to
// a Parquet file, each step previewed, run, and its file found in the document list; a failing
// step's sentence; new, rename and delete in the list of flows; saved connections; a damaged
// saved file repaired from its error message.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startWorkspace, put, skipUnlessReady } from "./support/harness.mjs";
import { addStep, addGroup, preview, newFlow } from "./support/prep_page.mjs";

skipUnlessReady();
const open = [];
after(async () => { for (const ws of open) await ws.close(); });

const SALES = "region,product,amount\nNorth,tea,10\nSouth,tea,4\nNorth,cake,7\nSouth,cake,30\nEast,tea,1\n";

const headers = (page) => page.$$eval("#view_prep .prep-preview th .prep-col", (els) => els.map((e) => e.textContent));
const cells = (page) => page.$$eval("#view_prep .prep-preview tbody tr", (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));

test("a CSV through a filter and a group to a Parquet file: previews, a run, the file in the list", async () => {
  const ws = await startWorkspace("prep", ({ my }) => put(path.join(my, "sales.csv"), SALES));
  open.push(ws);
  const { page } = ws;
  await ws.open("#prep");
  await page.waitForSelector("#view_prep .prep-empty:not([hidden])");
  assert.equal(await page.isHidden("#view_warehouse"), true);
  assert.equal(await page.getAttribute(".views-nav a[data-view-link='prep']", "aria-current"), "page");

  await newFlow(page, "Sales by region");
  assert.equal(await page.inputValue("#view_prep input.prep-flow-title"), "Sales by region");

  // The source: the CSV picked from the My folder's listing.
  await addStep(page, "Read a file");
  await page.click("#view_prep .prep-file:has-text('sales.csv')");
  assert.equal(await page.inputValue("#view_prep input[aria-label='File path']"), fs.realpathSync(path.join(ws.my, "sales.csv")));
  await preview(page);
  assert.deepEqual(await headers(page), ["region", "product", "amount"]);
  assert.equal((await cells(page)).length, 5);
  assert.match(await page.textContent("#view_prep .prep-preview .prep-facts"), /5 rows · 3 columns/);
  // Column types are shown under the names.
  assert.match(await page.textContent("#view_prep .prep-preview thead"), /number|integer/);

  // A filter: amount greater than 5.
  await addStep(page, "Keep rows (filter)");
  await page.fill("#view_prep input[aria-label='Column']", "amount");
  await page.selectOption("#view_prep select[aria-label='Comparison']", "GREATER THAN");
  await page.fill("#view_prep input[aria-label='Value']", "5");
  await preview(page);
  assert.deepEqual((await cells(page)).map((r) => r[0] + "/" + r[1]).sort(), ["North/cake", "North/tea", "South/cake"]);

  // A group: the total amount per region.
  await addGroup(page, { by: "region", total: "SUM", of: "amount", as: "total" });
  await preview(page);
  assert.deepEqual(await headers(page), ["region", "total"]);
  assert.deepEqual(await cells(page), [["North", "17"], ["South", "30"]]);

  // The destination previews without writing.
  await addStep(page, "Save to a file");
  await page.fill("#view_prep input[aria-label='Save as']", "My Veltrada/region totals.parquet");
  await preview(page);
  assert.match(await page.textContent("#view_prep .prep-preview .prep-facts"), /would save 2 rows/);
  assert.equal(fs.existsSync(path.join(ws.my, "region totals.parquet")), false);

  // The steps read from each other in order, as the flow format writes them.
  await page.click("#view_prep .prep-head button:text-is('Save')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-state")?.textContent === "Saved");
  const id = await page.evaluate(() => decodeURIComponent(location.hash.split("/")[1]));
  const stored = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(id))).body;
  assert.deepEqual(stored.activities.map((a) => [a.activityType, a.dependencies]),
    [["file", []], ["where", ["step_1"]], ["group", ["step_2"]], ["file_write", ["step_3"]]]);
  assert.deepEqual(stored.activities[1].operations, { where: [{ columnName: "amount", operation: "GREATER THAN", value: "5" }] });
  assert.deepEqual(stored.activities[2].operations,
    { group: [{ columnName: ["region"], group_expressions: [{ operation: "SUM", value: "amount", new_column_name: "total" }] }] });
  assert.deepEqual(stored.activities[3].settings, { path: "My Veltrada/region totals.parquet" });
  await ws.shot("editor");

  // Run it: the live progress ends in success, and the run is listed.
  await page.click("#view_prep .prep-head button:text-is('Run')");
  await page.waitForSelector("#view_prep .prep-live-head.done", { timeout: 30000 });
  await page.waitForSelector("#view_prep .prep-run.done");
  assert.match(await page.textContent("#view_prep .prep-live-steps"), /Save to a file · Succeeded/);
  assert.equal(fs.existsSync(path.join(ws.my, "region totals.parquet")), true);
  await ws.shot("run");

  // Back in the list: the last run and the schedule.
  await page.click("#view_prep button:has-text('All flows')");
  await page.waitForSelector("#view_prep .prep-flows tr[data-flow-id]");
  assert.match(await page.textContent("#view_prep .prep-flows .prep-last"), /^Succeeded/);
  assert.equal(await page.textContent("#view_prep .prep-flows .prep-sched"), "Not scheduled");

  // The written file is a document of the workspace.
  await page.click(".views-nav a[data-view-link='warehouse']");
  await page.waitForSelector("#view_warehouse:not([hidden])");
  assert.equal(await page.isHidden("#view_prep"), true);
  let found = false;
  // The document scan is cached for a few seconds; look again until it has been redone.
  for (let i = 0; i < 30 && !found; i++) {
    await page.click("#view_warehouse button[aria-label='Refresh the list']");
    await page.waitForTimeout(1000);
    found = (await ws.rowNames()).includes("region totals.parquet");
  }
  assert.ok(found, "the Parquet file is in the document list");
  assert.deepEqual(ws.errors.map(String), []);
  assert.deepEqual(ws.outside, []);
});

test("a failing step shows its sentence; flows are renamed and deleted in the list", async () => {
  const ws = await startWorkspace("prep-errors", ({ my }) => put(path.join(my, "sales.csv"), SALES));
  open.push(ws);
  const { page } = ws;
  await ws.open("#prep");
  await newFlow(page, "Broken");
  await addStep(page, "Rows typed in");
  await addStep(page, "Keep rows (filter)");
  await page.fill("#view_prep input[aria-label='Column']", "no_such_column");
  await preview(page);
  assert.equal(await page.textContent("#view_prep .prep-step-error p"), "There is no column called \"no_such_column\" to filter on.");

  // A step's text from the data enters the page as text, never as markup.
  await page.click("#view_prep .prep-step:first-child .prep-step-open");
  await page.fill("#view_prep textarea[aria-label='Rows as JSON']", JSON.stringify([{ "<b>x</b>": "<img src=x onerror=alert(1)>" }]));
  await preview(page);
  assert.equal(await page.textContent("#view_prep .prep-preview tbody td"), "<img src=x onerror=alert(1)>");
  assert.equal(await page.$("#view_prep .prep-preview img"), null);

  // A step after the failing one did not run, and says why. A new step reads from the step
  // picked in the list.
  await page.click("#view_prep .prep-step:nth-child(2) .prep-step-open");
  await addStep(page, "SQL query");
  await preview(page);
  assert.match(await page.textContent("#view_prep .prep-step-error"), /did not run|earlier step failed/);
  // Read from the typed rows instead: an SQL step that is not a SELECT says so.
  await page.selectOption("#view_prep select[aria-label='Input 1']", { label: "Typed rows" });
  assert.match(await page.textContent("#view_prep .prep-step.selected .prep-step-from"), /reads Typed rows/);
  await page.fill("#view_prep textarea[aria-label='SQL query']", "DROP TABLE data");
  await preview(page);
  assert.equal(await page.textContent("#view_prep .prep-step-error p"), "Only SELECT queries run here.");
  await page.click("#view_prep .prep-head button:text-is('Save')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-state")?.textContent === "Saved");

  // A schedule saved shows the server's description of it; off again, it says so.
  assert.equal(await page.textContent("#view_prep .prep-sched-text"), "Not scheduled");
  await page.check("#view_prep input[aria-label='Run by itself']");
  await page.fill("#view_prep input[aria-label='Every how many']", "2");
  await page.selectOption("#view_prep select[aria-label='Every']", "day");
  await page.fill("#view_prep input[aria-label='At']", "07:30");
  await page.click("#view_prep button:has-text('Save schedule')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-sched-text")?.textContent === "Every 2 days at 07:30");
  const id = await page.evaluate(() => decodeURIComponent(location.hash.split("/")[1]));
  const schedule = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(id))).body.schedule;
  assert.equal(schedule.enabled, true);
  assert.equal(typeof schedule.next_run, "string");
  await page.click("#view_prep button:has-text('All flows')");
  await page.waitForSelector("#view_prep .prep-flows .prep-sched:has-text('Next run')");
  await page.click("#view_prep .prep-flow-name");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-sched-text")?.textContent === "Every 2 days at 07:30");
  await page.uncheck("#view_prep input[aria-label='Run by itself']");
  await page.click("#view_prep button:has-text('Save schedule')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-sched-text")?.textContent === "Not scheduled");

  // Rename in the list, then delete.
  await page.click("#view_prep button:has-text('All flows')");
  await page.click("#view_prep .prep-flows button:has-text('Rename')");
  await page.fill("#view_prep input.prep-rename", "Mended");
  await page.press("#view_prep input.prep-rename", "Enter");
  await page.waitForSelector("#view_prep .prep-flow-name:has-text('Mended')");
  const flows = (await ws.call("GET", "/qvl/local/dataprep/flows")).body.flows;
  assert.deepEqual(flows.map((f) => [f.name, f.steps]), [["Mended", 3]]);
  await page.click("#view_prep .prep-flows button:has-text('Delete')");
  await page.click("dialog button[data-value='true']");
  await page.waitForSelector("#view_prep .prep-empty:not([hidden])");
  assert.deepEqual((await ws.call("GET", "/qvl/local/dataprep/flows")).body.flows, []);
  assert.deepEqual(ws.errors.map(String), []);
});

// Every secret reference of a flow emptied, as an import from a file does: whole references, and
// the password reference inside an address ("user:secret:name@host" becomes "user@host").
function withoutReferences(value) {
  if (Array.isArray(value)) return value.map(withoutReferences);
  if (value && typeof value === "object") return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, withoutReferences(v)]));
  if (typeof value !== "string") return value;
  if (value.startsWith("secret:")) return "";
  return value.replace(/:secret:[^@]*@/, "@");
}

test("a flow exported to a file and imported again is the same flow, without its secrets; duplicate", async () => {
  const ws = await startWorkspace("prep-files");
  open.push(ws);
  const { page } = ws;
  const flow = {
    name: "Orders / weekly",
    schedule: { enabled: true, every: "day", interval: 1, at: "06:00" },
    activities: [
      { operatorId: "step_1", activityType: "rows", name: "Typed rows", operations: {}, dependencies: [],
        settings: { rows: [{ region: "North", amount: 3 }, { region: "South", amount: 9 }] } },
      { operatorId: "step_2", activityType: "where", name: "Keep rows", dependencies: ["step_1"],
        operations: { where: [{ columnName: "amount", operation: "GREATER THAN", value: "5" }] } },
      { operatorId: "step_3", activityType: "sql", name: "SQL", operations: {}, dependencies: ["step_2"],
        settings: { query: "SELECT * FROM data", password: "hunter2", target: { url: "postgresql://ann:s3cret@127.0.0.1:9/db" } } },
    ],
  };
  const saved = await ws.call("POST", "/qvl/local/dataprep/flow", { flow });
  assert.equal(saved.status, 200);
  const stored = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(saved.body.id))).body;
  // The store keeps references in place of the secrets, so the test below has some to empty.
  assert.match(stored.activities[2].settings.password, /^secret:/);
  assert.match(stored.activities[2].settings.target.url, /^postgresql:\/\/ann:secret:[^@]+@127\.0\.0\.1:9\/db$/);

  await ws.open("#prep");
  await page.waitForSelector("#view_prep .prep-flows tr[data-flow-id]");
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.click("#view_prep .prep-flows button:has-text('Export')"),
  ]);
  assert.equal(download.suggestedFilename(), "Orders weekly.flow.json");
  const file = path.join(ws.root, "exported.flow.json");
  await download.saveAs(file);
  const text = fs.readFileSync(file, "utf8");
  const exported = JSON.parse(text);
  assert.deepEqual(exported, (await ws.call("GET", "/qvl/local/dataprep/export?id=" + encodeURIComponent(saved.body.id))).body);
  assert.equal(exported.format, "veltrada-flow-1");
  assert.deepEqual(exported.activities, stored.activities);
  assert.equal(text.includes("hunter2") || text.includes("s3cret"), false);

  // Imported, the file opens as a new flow: the same steps and settings, its references emptied.
  await page.setInputFiles("#view_prep input.prep-import-file", file);
  await page.waitForSelector("#view_prep .prep-editor");
  assert.equal(await page.inputValue("#view_prep input.prep-flow-title"), "Orders / weekly");
  const newId = await page.evaluate(() => decodeURIComponent(location.hash.split("/")[1]));
  assert.notEqual(newId, saved.body.id);
  const imported = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(newId))).body;
  assert.deepEqual(imported.activities, withoutReferences(exported.activities));
  assert.equal(imported.activities[2].settings.password, "");
  assert.equal(imported.activities[2].settings.target.url, "postgresql://ann@127.0.0.1:9/db");
  assert.equal(imported.schedule.enabled ?? false, false);

  // A file that is not a flow file is refused with a sentence (where it stops being JSON), and
  // no flow is added.
  const bad = path.join(ws.root, "notes.json");
  fs.writeFileSync(bad, "not json at all");
  await page.click("#view_prep button:has-text('All flows')");
  await page.waitForSelector("#view_prep .prep-flows tr[data-flow-id] >> nth=1");
  await page.setInputFiles("#view_prep input.prep-import-file", bad);
  await page.waitForSelector(".toast.error:has-text('That file is not valid JSON (line 1, column 2).')");
  fs.writeFileSync(bad, JSON.stringify({ name: "No steps" }));
  await page.setInputFiles("#view_prep input.prep-import-file", bad);
  await page.waitForSelector(".toast.error:has-text('That file has no steps in it.')");
  assert.equal((await ws.call("GET", "/qvl/local/dataprep/flows")).body.flows.length, 2);

  // Duplicate goes through the same export and import: a copy with the steps, no secrets.
  await page.click(`#view_prep .prep-flows tr[data-flow-id='${saved.body.id}'] button:has-text('Duplicate')`);
  await page.waitForSelector("#view_prep .prep-flow-name:has-text('Copy of Orders / weekly')");
  const flows = (await ws.call("GET", "/qvl/local/dataprep/flows")).body.flows;
  const copy = flows.find((f) => f.name === "Copy of Orders / weekly");
  const copied = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(copy.id))).body;
  assert.deepEqual(copied.activities, withoutReferences(stored.activities));
  // The original keeps its secrets.
  const original = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(saved.body.id))).body;
  assert.deepEqual(original.activities, stored.activities);
  assert.deepEqual(ws.errors.map(String), []);
});

test("a saved connection's password is shown masked, and saving it unchanged keeps the stored one", async () => {
  const ws = await startWorkspace("prep-connections");
  open.push(ws);
  const { page } = ws;
  const PASSWORD = "pa55-Wörd!";
  // What the secret store holds under a connection's password (the page is never shown it): the
  // owner-only fallback file in the test's home folder, or the credential store where the server
  // found one usable.
  const storedPassword = async (id, key = "password") => {
    const name = "conn_" + id + "_" + key;
    const file = path.join(ws.home, ".dataprep", "secrets.json");
    const stored = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, "utf8")) : {};
    if (name in stored) return stored[name];
    const { execFileSync } = await import("node:child_process");
    return execFileSync("secret-tool", ["lookup", "service", "Veltrada", "name", name], { encoding: "utf8" });
  };
  const form = "#view_prep .prep-conn-form";

  await ws.open("#prep");
  await page.waitForSelector("#view_prep .prep-connections .prep-empty:not([hidden])");
  await page.click("#view_prep button:has-text('Add a connection')");
  // Without a host or an address the server's sentence is shown.
  await page.fill(`${form} input[aria-label='Name']`, "Shop database");
  await page.click(`${form} button:has-text('Save connection')`);
  await page.waitForSelector(".toast.error:has-text('Paste the connection URL or fill in the host.')");
  await page.fill(`${form} input[aria-label='Host']`, "127.0.0.1");
  await page.fill(`${form} input[aria-label='Port']`, "5432");
  await page.fill(`${form} input[aria-label='Database']`, "shop");
  await page.fill(`${form} input[aria-label='User']`, "ann");
  await page.fill(`${form} input[aria-label='Password']`, PASSWORD);
  await page.click(`${form} button:has-text('Save connection')`);
  await page.waitForSelector("#view_prep .prep-conn-list tr[data-connection-id]");
  const [listed] = (await ws.call("GET", "/qvl/local/dataprep/connections")).body.connections;
  assert.equal(listed.name, "Shop database");
  assert.equal("password" in listed, false);
  assert.equal(await storedPassword(listed.id), PASSWORD);

  // After a reload the password shows masked, and nowhere in the page is the secret.
  await page.reload();
  await page.waitForSelector("#vtl_boot", { state: "detached" });
  await page.waitForSelector("#view_prep .prep-conn-list tr[data-connection-id]");
  assert.equal(await page.textContent("#view_prep .prep-conn-pw"), "********");
  assert.equal(await page.textContent("#view_prep .prep-conn-list td:nth-child(2)"), "127.0.0.1:5432 / shop");
  await page.click("#view_prep .prep-conn-list button:has-text('Edit')");
  assert.equal(await page.inputValue(`${form} input[aria-label='Password']`), "********");
  assert.equal(await page.inputValue(`${form} input[aria-label='User']`), "ann");
  const seen = async () => (await page.content()) + JSON.stringify(await page.$$eval("input", (els) => els.map((e) => e.value)));
  assert.equal((await seen()).includes(PASSWORD), false);

  // Saved again unchanged (a new name only): the stored password stays.
  await page.fill(`${form} input[aria-label='Name']`, "Shop");
  await page.click(`${form} button:has-text('Save connection')`);
  await page.waitForSelector("#view_prep .prep-conn-name:text-is('Shop')");
  assert.equal(await storedPassword(listed.id), PASSWORD);
  const [renamed] = (await ws.call("GET", "/qvl/local/dataprep/connections")).body.connections;
  assert.deepEqual([renamed.id, renamed.host, renamed.user, "password" in renamed], [listed.id, "127.0.0.1", "ann", false]);

  // A new password typed over the mask replaces it.
  await page.click("#view_prep .prep-conn-list button:has-text('Edit')");
  await page.fill(`${form} input[aria-label='Password']`, "other-secret");
  await page.click(`${form} button:has-text('Save connection')`);
  await page.waitForSelector(`${form}[hidden]`, { state: "attached" });
  assert.equal(await storedPassword(listed.id), "other-secret");
  assert.equal((await seen()).includes("other-secret"), false);

  // A password inside a connection URL is shown masked too, and kept when the URL is left alone.
  await page.click("#view_prep button:has-text('Add a connection')");
  await page.fill(`${form} input[aria-label='Name']`, "By URL");
  await page.fill(`${form} input[aria-label='Connection URL']`, "postgresql://bob:url-pw@127.0.0.1:5432/shop");
  await page.click(`${form} button:has-text('Save connection')`);
  await page.waitForSelector("#view_prep .prep-conn-name:text-is('By URL')");
  assert.equal(await page.textContent("#view_prep .prep-conn-list tr:nth-child(2) td:nth-child(2)"), "postgresql://bob:********@127.0.0.1:5432/shop");
  const byUrl = (await ws.call("GET", "/qvl/local/dataprep/connections")).body.connections[1];
  await page.click("#view_prep .prep-conn-list tr:nth-child(2) button:has-text('Edit')");
  await page.fill(`${form} input[aria-label='Name']`, "URL");
  await page.click(`${form} button:has-text('Save connection')`);
  await page.waitForSelector("#view_prep .prep-conn-name:text-is('URL')");
  assert.equal((await ws.call("GET", "/qvl/local/dataprep/connections")).body.connections[1].url, byUrl.url);
  assert.equal(await storedPassword(byUrl.id, "urlpw"), "url-pw");
  await page.click("#view_prep .prep-conn-list tr:nth-child(2) button:has-text('Edit')");
  assert.equal(await page.inputValue(`${form} input[aria-label='Connection URL']`), "postgresql://bob:********@127.0.0.1:5432/shop");
  await page.fill(`${form} input[aria-label='Connection URL']`, "postgresql://bob:********@127.0.0.1:5433/shop");
  await page.click(`${form} button:has-text('Save connection')`);
  await page.waitForSelector("#view_prep .prep-conn-list td:has-text('5433')");
  const moved = (await ws.call("GET", "/qvl/local/dataprep/connections")).body.connections.find((c) => c.id === byUrl.id);
  assert.equal(moved.url, byUrl.url.replace(":5432/", ":5433/"));
  assert.equal(await storedPassword(byUrl.id, "urlpw"), "url-pw");
  assert.equal((await seen()).includes("url-pw"), false);

  // Deleted: gone from the list and from the server.
  await page.click("#view_prep .prep-conn-list tr:first-child button:has-text('Delete')");
  await page.click("dialog button[data-value='true']");
  await page.waitForFunction(() => document.querySelectorAll("#view_prep .prep-conn-list tr[data-connection-id]").length === 1);
  assert.deepEqual((await ws.call("GET", "/qvl/local/dataprep/connections")).body.connections.map((c) => c.name), ["URL"]);
  assert.deepEqual(ws.errors.map(String), []);
});

test("a damaged connections file is kept, and the error's Repair button sets it aside and saves", async () => {
  const DAMAGED = "[{\"id\": \"c1\", \"name\": \"Half a";
  const ws = await startWorkspace("prep-repair", ({ home }) => put(path.join(home, ".dataprep", "connections.json"), DAMAGED));
  open.push(ws);
  const { page } = ws;
  const form = "#view_prep .prep-conn-form";
  const store = path.join(ws.home, ".dataprep");
  await ws.open("#prep");
  await page.waitForSelector("#view_prep .prep-connections .prep-empty:not([hidden])");
  await page.click("#view_prep button:has-text('Add a connection')");
  await page.fill(`${form} input[aria-label='Name']`, "Shop");
  await page.fill(`${form} input[aria-label='Host']`, "127.0.0.1");

  // Cancelled: the error stays the server's sentence and nothing on disk changes.
  await page.click(`${form} button:has-text('Save connection')`);
  await page.waitForSelector("dialog:has-text('A saved file is damaged')");
  assert.match(await page.textContent("dialog"), /The saved file connections\.json is damaged: it is not valid JSON\. It was kept as it is\./);
  await page.click("dialog button:has-text('Cancel')");
  await page.waitForSelector(".toast.error:has-text('connections.json is damaged')");
  assert.equal(fs.readFileSync(path.join(store, "connections.json"), "utf8"), DAMAGED);

  await page.click(`${form} button:has-text('Save connection')`);
  await page.click("dialog button:has-text('Repair')");
  await page.waitForSelector("#view_prep .prep-conn-name:text-is('Shop')");
  await page.waitForSelector(".toast:has-text('Repaired')");
  const aside = fs.readdirSync(store).filter((name) => name.startsWith("connections.json.broken-"));
  assert.equal(aside.length, 1);
  assert.equal(fs.readFileSync(path.join(store, aside[0]), "utf8"), DAMAGED);
  const [saved] = JSON.parse(fs.readFileSync(path.join(store, "connections.json"), "utf8"));
  assert.equal(saved.name, "Shop");
  assert.deepEqual(ws.errors.map(String), []);
});
