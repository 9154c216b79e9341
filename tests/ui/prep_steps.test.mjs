// The Prep data screen's step forms: every kind of step is added, filled in through its form
// and previewed, and its rows are what the settings ask for; joins and stacks read from two
// steps; conditions joined by "or"; a failed run's notice in the list; unsaved changes asked
// about before the editor is left.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startWorkspace, put, skipUnlessReady } from "./support/harness.mjs";

skipUnlessReady();
const open = [];
after(async () => { for (const ws of open) await ws.close(); });

const PEOPLE = [
  { id: 1, name: " Ada ", city: "London", team: "x", amount: "10", code: "A-17", tags: ["a", "b"] },
  { id: 2, name: "Grace", city: null, team: "y", amount: "lots", code: "B-4", tags: ["c"] },
  { id: 3, name: "Ada", city: "Paris", team: "x", amount: "30", code: "C-9", tags: [] },
];
const CITIES = [{ city: "London", country: "UK" }, { city: "Paris", country: "France" }];

const rowsStep = (operatorId, name, rows) =>
  ({ operatorId, activityType: "rows", name, operations: {}, dependencies: [], settings: { rows } });

const D = "#view_prep .prep-detail";
const control = (label, nth = 0) => `${D} [aria-label="${label}"] >> nth=${nth}`;
const fill = (page, label, value, nth) => page.fill(control(label, nth), value);
const pick = (page, label, value, nth) => page.selectOption(control(label, nth), value);

async function preview(page) {
  await page.click("#view_prep button:has-text('Preview this step')");
  await page.waitForSelector("#view_prep .prep-preview .prep-facts, #view_prep .prep-preview .prep-step-error");
  const error = await page.$("#view_prep .prep-preview .prep-step-error");
  if (error) throw new Error("the preview failed: " + (await error.textContent()));
}

// The previewed rows as objects keyed by the column names of the table's head.
async function previewRows(page) {
  return page.$$eval("#view_prep .prep-preview table", (tables) => {
    const table = tables[0];
    const names = [...table.querySelectorAll("th .prep-col")].map((e) => e.textContent);
    return [...table.querySelectorAll("tbody tr")].map((tr) =>
      Object.fromEntries([...tr.children].map((td, i) => [names[i], td.classList.contains("null") ? null : td.textContent])));
  });
}

const column = (rows, name) => rows.map((r) => r[name]);

// Each kind of step that reads one input: what its form is given, then what its preview shows.
const ONE_INPUT = [
  { kind: "Pick and rename columns", async fill(page) {
      await fill(page, "Column", "name"); await fill(page, "New name", "who");
      await page.click(`${D} button:has-text('+ Column')`); await fill(page, "Column", "id", 1);
    }, check: (rows) => assert.deepEqual(Object.keys(rows[0]), ["who", "id"]) },
  { kind: "Remove duplicate rows", async fill(page) {
      assert.match(await page.textContent(D), /only rows that are the same in every column are removed/);
      await page.click(`${D} button:has-text('+ Column')`); await fill(page, "Same value in", "team");
    },
    check: (rows) => assert.deepEqual(column(rows, "team").sort(), ["x", "y"]) },
  { kind: "Sort rows", async fill(page) { await fill(page, "Column", "id"); await pick(page, "Order", "DESC"); },
    check: (rows) => assert.deepEqual(column(rows, "id"), ["3", "2", "1"]) },
  { kind: "Add a column", shot: "custom", async fill(page) {
      await fill(page, "New column", "twice"); await pick(page, "Value", "expression"); await fill(page, "Expression", "id * 2");
    }, check: (rows) => assert.deepEqual(column(rows, "twice"), ["2", "4", "6"]) },
  { kind: "Replace values", async fill(page) {
      await fill(page, "Column", "code"); await fill(page, "Find", "-"); await fill(page, "Replace with", "/");
    }, check: (rows) => assert.deepEqual(column(rows, "code"), ["A/17", "B/4", "C/9"]) },
  { kind: "Fill empty values", async fill(page) { await fill(page, "Column", "city"); await fill(page, "Fill with", "Nowhere"); },
    check: (rows) => assert.deepEqual(column(rows, "city"), ["London", "Nowhere", "Paris"]) },
  { kind: "Clean text", async fill(page) { await fill(page, "Column", "name"); await pick(page, "Clean", "UPPER"); await fill(page, "Save as", "loud"); },
    check: (rows) => { assert.deepEqual(column(rows, "loud"), [" ADA ", "GRACE", "ADA"]); assert.equal(rows[0].name, " Ada "); } },
  { kind: "Change column types", async fill(page) {
      await fill(page, "Column", "amount"); await pick(page, "Into", "integer"); await pick(page, "Values that don't convert", "aside");
    }, check: (rows, facts) => { assert.deepEqual(column(rows, "amount"), ["10", "30"]); assert.match(facts, /2 rows/); } },
  { kind: "Split a column", shot: "split", async fill(page) {
      await fill(page, "Column", "code"); await fill(page, "Delimiter", "-");
      await fill(page, "First part as", "letter"); await fill(page, "Second part as", "number"); await page.check(control("Drop the column"));
    }, check: (rows) => {
      assert.deepEqual(column(rows, "letter"), ["A", "B", "C"]); assert.deepEqual(column(rows, "number"), ["17", "4", "9"]);
      assert.equal("code" in rows[0], false);
    } },
  { kind: "Combine two columns", async fill(page) {
      await fill(page, "First column", "city"); await fill(page, "Second column", "team"); await fill(page, "Between them", " / ");
    }, check: (rows) => assert.deepEqual(column(rows, "city_team"), ["London / x", "y", "Paris / x"]) },
  { kind: "Extract with a pattern", async fill(page) { await fill(page, "Column", "code"); await fill(page, "Pattern", "[0-9]+"); },
    check: (rows) => assert.deepEqual(column(rows, "code_extract"), ["17", "4", "9"]) },
  { kind: "Pivot or unpivot", async fill(page) {
      await fill(page, "Column whose values become columns", "team"); await fill(page, "One row per", "city");
    }, check: (rows) => {
      assert.deepEqual(Object.keys(rows[0]).sort(), ["city", "x", "y"]);
      assert.equal(rows.find((r) => r.city === "London").x, "1");
    } },
  { kind: "Pivot or unpivot", name: "unpivot", async fill(page) {
      await pick(page, "Turn", "UNPIVOT");
      await fill(page, "Columns to turn into rows", "name, city"); await fill(page, "Name column", "field"); await fill(page, "Value column", "text");
    }, check: (rows) => {
      assert.equal(rows.length, 5);  // the empty city gives no row
      assert.deepEqual(rows.filter((r) => r.id === "1").map((r) => r.field + "=" + r.text), ["name= Ada ", "city=London"]);
    } },
  { kind: "Rank, running total, row before", async fill(page) {
      await pick(page, "Compute", "RUNNING_TOTAL"); await fill(page, "Of column", "id");
      await fill(page, "Ordered by", "id"); await fill(page, "Save as", "running");
    }, check: (rows) => assert.deepEqual(rows.map((r) => r.id + ":" + r.running).sort(), ["1:1", "2:3", "3:6"]) },
  { kind: "Rank, running total, row before", name: "rank within a team", async fill(page) {
      await pick(page, "Compute", "ROW_NUMBER"); await fill(page, "Within each", "team");
      await fill(page, "Ordered by", "id"); await pick(page, "Order", "DESC");
    }, check: (rows) => assert.deepEqual(rows.map((r) => r.id + ":" + r.row_number).sort(), ["1:2", "2:1", "3:1"]) },
  { kind: "Turn a list into rows", async fill(page) { await fill(page, "List column", "tags"); },
    check: (rows) => assert.deepEqual(rows.map((r) => r.id + r.tags).sort(), ["1a", "1b", "2c"]) },
];

test("every kind of step is filled in through its form and previews the rows it asks for", async () => {
  const ws = await startWorkspace("prep-steps");
  open.push(ws);
  const { page } = ws;
  const saved = await ws.call("POST", "/qvl/local/dataprep/flow",
    { flow: { name: "Steps", activities: [rowsStep("people", "People", PEOPLE), rowsStep("cities", "Cities", CITIES)], schedule: {} } });
  assert.equal(saved.status, 200);
  await ws.open("#prep/" + encodeURIComponent(saved.body.id));
  await page.waitForSelector("#view_prep .prep-editor .prep-step");
  // The sources' columns are known to the forms after a preview.
  await page.click("#view_prep .prep-step[data-step-id='people'] .prep-step-open");
  await preview(page);

  for (const c of ONE_INPUT) {
    await page.selectOption("#view_prep select[aria-label='Kind of step']", { label: c.kind });
    await page.click("#view_prep button:has-text('Add step')");
    await page.selectOption(`${D} select[aria-label='Reads from']`, { label: "People" });
    await c.fill(page);
    try {
      await preview(page);
      c.check(await previewRows(page), await page.textContent("#view_prep .prep-preview .prep-facts"));
      if (c.shot) await ws.shot(c.shot);
    } catch (e) {
      e.message = (c.name || c.kind) + ": " + e.message;
      throw e;
    }
  }

  // A join reads a first and a second table.
  await page.selectOption("#view_prep select[aria-label='Kind of step']", { label: "Join two tables" });
  await page.click("#view_prep button:has-text('Add step')");
  await page.selectOption(`${D} select[aria-label='First table']`, { label: "People" });
  await page.selectOption(`${D} select[aria-label='Second table']`, { label: "Cities" });
  await pick(page, "Rows to keep", "Left Join (all rows of the first table)");
  await fill(page, "First table's column", "city");
  await fill(page, "Second table's column", "city");
  await fill(page, "Columns of the second table", "country");
  await preview(page);
  let rows = await previewRows(page);
  assert.deepEqual(rows.map((r) => r.id + ":" + r.country).sort(), ["1:UK", "2:null", "3:France"]);
  assert.equal("city_2" in rows[0], false);
  assert.match(await page.textContent("#view_prep .prep-step.selected .prep-step-from"), /reads People, Cities/);

  // A stack reads a list of inputs.
  await page.selectOption("#view_prep select[aria-label='Kind of step']", { label: "Stack tables" });
  await page.click("#view_prep button:has-text('Add step')");
  await page.selectOption(`${D} select[aria-label='Input 1']`, { label: "People" });
  await page.click(`${D} button:has-text('+ Input')`);
  await page.selectOption(`${D} select[aria-label='Input 2']`, { label: "Cities" });
  await preview(page);
  rows = await previewRows(page);
  assert.equal(rows.length, 5);
  assert.deepEqual(column(rows, "country").filter(Boolean).sort(), ["France", "UK"]);
  await ws.shot("steps");

  // The drawing of the flow: the join and the stack each have a line from both tables, and a
  // box picks its step.
  const joinId = await page.getAttribute("#view_prep .prep-step:has-text('Join two tables')", "data-step-id");
  assert.equal(await page.locator("#view_prep .prep-edge").count(), ONE_INPUT.length + 4);
  assert.equal(await page.locator("#view_prep .prep-node").count(), ONE_INPUT.length + 4);
  await page.click(`#view_prep .prep-node[data-step-id='${joinId}']`);
  assert.equal(await page.textContent(`${D} h3`), "Join two tables");
  assert.equal(await page.getAttribute("#view_prep .prep-node.selected", "data-step-id"), joinId);

  // Saved, the steps are in the flow format: one operations entry under the step's word.
  await page.click("#view_prep .prep-head button:text-is('Save')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-state")?.textContent === "Saved");
  const stored = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(saved.body.id))).body;
  const byType = (type) => stored.activities.filter((a) => a.activityType === type);
  assert.deepEqual(byType("split")[0].operations,
    { split: [{ columnName: "code", value: "-", new_column_name_1: "letter", new_column_name_2: "number", case: true }] });
  assert.deepEqual(byType("cast")[0].operations, { cast: [{ columnName: "amount", data_type: "integer", on_error: "aside" }] });
  assert.deepEqual(byType("join")[0].dependencies, ["people", "cities"]);
  assert.deepEqual(byType("join")[0].operations.join, [{ join_type: "Left Join (all rows of the first table)",
    columnName_1: "city", columnName_2: "city", table_2_columns: [{ column_name: "country" }] }]);
  assert.deepEqual(byType("append")[0].dependencies, ["people", "cities"]);
  assert.deepEqual(ws.errors.map(String), []);
});

test("conditions joined by or; a failed run's notice in the list; unsaved changes are asked about", async () => {
  const ws = await startWorkspace("prep-notices");
  open.push(ws);
  const { page } = ws;
  const saved = await ws.call("POST", "/qvl/local/dataprep/flow",
    { flow: { name: "Cities only", activities: [rowsStep("people", "People", PEOPLE)], schedule: {} } });
  await ws.open("#prep/" + encodeURIComponent(saved.body.id));
  await page.waitForSelector("#view_prep .prep-editor .prep-step");

  // London or Paris: the word between two conditions is kept by the first of them.
  await page.selectOption("#view_prep select[aria-label='Kind of step']", { label: "Keep rows (filter)" });
  await page.click("#view_prep button:has-text('Add step')");
  await fill(page, "Column", "city");
  await fill(page, "Value", "London");
  await page.click(`${D} button:has-text('+ Condition')`);
  await pick(page, "And or or", "OR");
  await fill(page, "Column", "city", 1);
  await fill(page, "Value", "Paris", 1);
  await preview(page);
  assert.deepEqual(column(await previewRows(page), "id"), ["1", "3"]);

  // Leaving with unsaved changes asks first; staying keeps them.
  await page.click("#view_prep button:has-text('All flows')");
  await page.waitForSelector("dialog:has-text('Leave without saving?')");
  await page.click("dialog button[data-value='false']");
  await page.waitForSelector("#view_prep .prep-editor");
  assert.equal(await page.textContent("#view_prep .prep-state"), "Unsaved changes");
  assert.equal(await page.inputValue(control("Value", 1)), "Paris");
  // Another view of the page asks too.
  await page.click(".views-nav a[data-view-link='warehouse']");
  await page.waitForSelector("dialog:has-text('Leave without saving?')");
  await page.click("dialog button[data-value='false']");
  await page.waitForSelector("#view_prep:not([hidden]) .prep-editor");

  await page.click("#view_prep .prep-head button:text-is('Save')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-state")?.textContent === "Saved");
  let stored = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(saved.body.id))).body;
  assert.deepEqual(stored.activities[1].operations.where,
    [{ columnName: "city", operation: "EQUALS", value: "London", logical: "OR" }, { columnName: "city", operation: "EQUALS", value: "Paris" }]);

  // A change dropped on leaving is not saved.
  await page.fill("#view_prep input.prep-flow-title", "Renamed but not saved");
  await page.click("#view_prep button:has-text('All flows')");
  await page.click("dialog button[data-value='true']");
  await page.waitForSelector("#view_prep .prep-flows tr[data-flow-id]");
  assert.equal(await page.textContent("#view_prep .prep-flow-name"), "Cities only");

  // A run that fails leaves a notice in the list, with the step's sentence.
  stored.activities[1].operations.where[0].columnName = "no_such_column";
  await ws.call("POST", "/qvl/local/dataprep/flow", { flow: stored });
  const run = await ws.call("POST", "/qvl/local/dataprep/run", { id: saved.body.id });
  assert.equal(run.status, 200);
  for (let i = 0; i < 100; i++) {
    const runs = (await ws.call("GET", "/qvl/local/dataprep/runs?flow=" + encodeURIComponent(saved.body.id))).body;
    if (!runs.running.includes(saved.body.id) && runs.runs.length) break;
    await page.waitForTimeout(100);
  }
  await page.reload();
  await page.waitForSelector("#view_prep .prep-notices:not([hidden])");
  assert.match(await page.textContent("#view_prep .prep-notices"),
    /Cities only failed .*There is no column called "no_such_column" to filter on\./);
  await ws.shot("notices");
  await page.click("#view_prep .prep-notices a");
  await page.waitForSelector("#view_prep .prep-editor .prep-step");
  assert.deepEqual(ws.errors.map(String), []);
});

test("steps written in other spellings open in their forms unchanged, and run as before", async () => {
  const ws = await startWorkspace("prep-spellings", ({ my }) => put(path.join(my, "teams.csv"), "team,size\nx,3\ny,5\n"));
  open.push(ws);
  const { page } = ws;
  const people = rowsStep("people", "People", PEOPLE);
  const flow = { name: "Spellings", schedule: {}, activities: [
    people,
    // Statements kept in the settings, as the set-up tool writes them.
    { operatorId: "dedupe", activityType: "dedupe", name: "One per team", dependencies: ["people"], settings: { columnName: "team" } },
    // The totals under `aggregates`, the group columns under `group_by`.
    { operatorId: "totals", activityType: "aggregate", name: "Totals", dependencies: ["people"],
      operations: { aggregate: [{ columnName: "", group_by: "team", group_expressions: [], aggregates: [{ operation: "sum", column: "id" }] }] } },
    // A file source whose settings are in its operations.
    { operatorId: "teams", activityType: "import", name: "Teams", dependencies: [],
      operations: { import: [{ path: path.join(ws.my, "teams.csv") }] } },
    // An SQL step whose query is in its operations, and words in other cases.
    { operatorId: "count", activityType: "query", name: "Count", dependencies: ["people"], settings: {},
      operations: { sql: { query: "SELECT count(*) AS n FROM data" } } },
    { operatorId: "either", activityType: "filter", name: "Either", dependencies: ["people"],
      operations: { filter: [{ column_name: "city", operation: "equals", value: "London", logical: "or" },
        { columnName: "city", operation: "EQUALS", value: "Paris" }] } },
    { operatorId: "parts", activityType: "split", name: "Parts", dependencies: ["people"],
      operations: { split: [{ columnName: "code", value: "-", case: "DROP" }] } },
  ] };
  const saved = await ws.call("POST", "/qvl/local/dataprep/flow", { flow });
  assert.equal(saved.status, 200);
  const before = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(saved.body.id))).body;
  await ws.open("#prep/" + encodeURIComponent(saved.body.id));
  await page.waitForSelector("#view_prep .prep-editor .prep-step");

  const expected = {
    dedupe: (rows) => assert.deepEqual(column(rows, "team").sort(), ["x", "y"]),
    totals: (rows) => assert.deepEqual(rows.map((r) => r.team + ":" + r.sum_id), ["x:4", "y:2"]),
    teams: (rows) => assert.deepEqual(column(rows, "team"), ["x", "y"]),
    count: (rows) => assert.deepEqual(column(rows, "n"), ["3"]),
    either: (rows) => assert.deepEqual(column(rows, "id"), ["1", "3"]),
    parts: (rows) => assert.equal("code" in rows[0], false),
  };
  for (const [id, check] of Object.entries(expected)) {
    await page.click(`#view_prep .prep-step[data-step-id='${id}'] .prep-step-open`);
    try {
      await preview(page);
      check(await previewRows(page));
    } catch (e) {
      e.message = id + ": " + e.message;
      throw e;
    }
  }
  // What the forms show is what the steps do.
  await page.click("#view_prep .prep-step[data-step-id='either'] .prep-step-open");
  assert.equal(await page.inputValue(control("And or or")), "OR");
  assert.equal(await page.inputValue(control("Column")), "city");
  await page.click("#view_prep .prep-step[data-step-id='parts'] .prep-step-open");
  assert.equal(await page.isChecked(control("Drop the column")), true);
  await page.click("#view_prep .prep-step[data-step-id='totals'] .prep-step-open");
  assert.equal(await page.inputValue(control("Group by")), "team");
  assert.equal(await page.inputValue(control("Column to total")), "id");
  await page.click("#view_prep .prep-step[data-step-id='teams'] .prep-step-open");
  assert.equal(await page.inputValue(control("File path")), path.join(ws.my, "teams.csv"));

  // Opening every form changed nothing.
  assert.equal(await page.textContent("#view_prep .prep-state"), "Saved");
  await page.click("#view_prep .prep-head button:text-is('Save')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-state")?.textContent === "Saved");
  let stored = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(saved.body.id))).body;
  assert.deepEqual(stored.activities, before.activities);

  // An edit writes the step in one spelling, which runs the same way.
  await page.click("#view_prep .prep-step[data-step-id='dedupe'] .prep-step-open");
  await fill(page, "Same value in", "city");
  await page.click("#view_prep .prep-step[data-step-id='totals'] .prep-step-open");
  await fill(page, "New column name", "ids");
  await preview(page);
  assert.deepEqual((await previewRows(page)).map((r) => r.team + ":" + r.ids), ["x:4", "y:2"]);
  await page.click("#view_prep .prep-head button:text-is('Save')");
  await page.waitForFunction(() => document.querySelector("#view_prep .prep-state")?.textContent === "Saved");
  stored = (await ws.call("GET", "/qvl/local/dataprep/flow?id=" + encodeURIComponent(saved.body.id))).body;
  const step = (id) => stored.activities.find((a) => a.operatorId === id);
  assert.deepEqual([step("dedupe").settings, step("dedupe").operations], [undefined, { dedupe: [{ columnName: ["city"] }] }]);
  assert.deepEqual(step("totals").operations,
    { aggregate: [{ columnName: "", group_by: "team", group_expressions: [{ operation: "sum", column: "id", new_column_name: "ids" }] }] });
  assert.deepEqual(ws.errors.map(String), []);
});
