// The forms of the database steps: where the database is (a saved connection, or its kind and
// address typed in), a button that tests the connection and fills the table picker, then what
// to read (a table or a query) or how to write (table, mode, key columns picked from the
// table's columns, batch size and what a failing row does). A saved password is never shown:
// the box holds the masked value and the step keeps its stored reference until a new one is
// typed.
import { h, clear } from "../ws/dom.js";
import { get, post } from "./prep_api.js";
import { field, text, choice, columnList, namesOf, namesText } from "./form_parts.js";
import { MASKED, maskedUrl, urlToSend } from "./connections_panel.js";
import { settingsOf } from "./settings_forms.js";

const KINDS = [
  { value: "postgres", label: "PostgreSQL" }, { value: "mysql", label: "MySQL or MariaDB" },
  { value: "sqlserver", label: "SQL Server" }, { value: "sqlite", label: "SQLite file" },
  { value: "duckdb", label: "DuckDB file" }, { value: "mongodb", label: "MongoDB" },
];
const FILE_KINDS = new Set(["sqlite", "duckdb"]);
const ADDRESS_KEYS = ["url", "kind", "host", "port", "dbname", "user", "password", "path"];
const isReference = (v) => typeof v === "string" && (v.startsWith("secret:") || v.includes(":secret:"));

// The connection part shared by both forms; `onTables` gets the listed table names.
function connectionPart(settings, edited, onTables) {
  const box = h("div.prep-db-connection");
  const status = h("p.prep-hint.prep-db-status", { role: "status" });
  const set = (key, v) => { if (v === "" || v === undefined) delete settings[key]; else settings[key] = v; edited(); };

  const details = h("div.prep-db-details");
  const drawDetails = () => {
    clear(details);
    if (settings.connection_id) return;
    const kind = String(settings.kind || "postgres").toLowerCase();
    const savedUrl = settings.url;
    details.append(
      field("Kind", choice(KINDS, kind, (v) => { set("kind", v); drawDetails(); }, { "aria-label": "Database kind" })),
      field("Connection URL", text(maskedUrl(savedUrl), (v) => set("url", urlToSend(v, savedUrl)),
        { "aria-label": "Connection URL", placeholder: "postgresql://user@host/db" }),
        "Paste a URL, or leave it empty and fill in the boxes below."));
    if (FILE_KINDS.has(kind)) {
      details.append(field("File", text(settings.path, (v) => set("path", v), { "aria-label": "Database file" })));
      return;
    }
    const password = h("input", { type: "password", "aria-label": "Password", value: isReference(settings.password) ? MASKED : settings.password ?? "" });
    password.addEventListener("input", () => set("password", password.value === MASKED ? settings.password : password.value));
    details.append(
      field("Host", text(settings.host, (v) => set("host", v), { "aria-label": "Host", placeholder: "localhost" })),
      field("Port", text(settings.port, (v) => set("port", v), { "aria-label": "Port" })),
      field("Database", text(settings.dbname, (v) => set("dbname", v), { "aria-label": "Database name" })),
      field("User", text(settings.user, (v) => set("user", v), { "aria-label": "User" })),
      field("Password", password));
  };

  const saved = choice([{ value: "", label: "Type the details here" }], settings.connection_id || "", (v) => {
    if (v) { settings.connection_id = v; for (const key of ADDRESS_KEYS) delete settings[key]; } else delete settings.connection_id;
    edited();
    drawDetails();
  }, { "aria-label": "Saved connection" });
  get("connections").then((answer) => {
    for (const c of answer.connections || []) saved.append(h("option", { value: String(c.id) }, String(c.name ?? c.id)));
    saved.value = settings.connection_id || "";
  }).catch(() => {});

  const test = h("button", { type: "button", onclick: async () => {
    status.textContent = "Connecting…";
    status.classList.remove("prep-problem");
    try {
      const answer = await post("db/test", { settings, connection_id: settings.connection_id });
      const tables = answer.tables || [];
      status.textContent = `Connected (${answer.kind}). ${tables.length} table${tables.length === 1 ? "" : "s"}.`;
      onTables(tables);
    } catch (e) {
      status.textContent = e.message;
      status.classList.add("prep-problem");
    }
  } }, "Test connection");
  drawDetails();
  box.append(field("Connection", saved), details, h("div.prep-actions", null, test), status);
  return box;
}

// A table box with a picker that the connection test fills.
function tablePart(settings, edited, label, onPicked) {
  const list = columnList([]);
  const input = text(settings.table, (v) => { settings.table = v; edited(); onPicked(v); }, { "aria-label": label, list: list.id });
  return {
    el: [field(label, input, "Test the connection to list the tables."), list.el],
    fill(tables) {
      clear(list.el);
      for (const t of tables) list.el.append(h("option", { value: t }));
    },
  };
}

export function databaseReadForm(activity, changed) {
  const { settings, edited } = settingsOf(activity, changed);
  const table = tablePart(settings, edited, "Table", () => {});
  const query = h("textarea.prep-code", { rows: 4, spellcheck: "false", "aria-label": "Query" });
  query.value = String(settings.query ?? "");
  query.addEventListener("input", () => { if (query.value.trim()) settings.query = query.value; else delete settings.query; edited(); });
  return [
    connectionPart(settings, edited, (tables) => table.fill(tables)),
    ...table.el,
    field("Or a query", query, "A SELECT of your own; it wins over the table."),
  ];
}

export function databaseWriteForm(activity, changed) {
  const { settings, edited } = settingsOf(activity, changed);
  const keyList = columnList([]);
  const columnsNote = h("p.prep-hint.prep-db-columns");
  // Listed after a short pause in typing; an answer for a name since changed is dropped.
  let asked = "";
  let timer = null;
  const loadColumns = async (name) => {
    asked = name;
    clear(keyList.el);
    columnsNote.textContent = "";
    if (!name) return;
    try {
      const answer = await post("db/columns", { settings, connection_id: settings.connection_id, table: name });
      if (asked !== name) return;
      const columns = answer.columns || [];
      for (const c of columns) keyList.el.append(h("option", { value: c.name }));
      columnsNote.textContent = columns.length
        ? "Columns: " + columns.map((c) => `${c.name} (${c.type})`).join(", ")
        : "That table doesn't exist yet; it is made from this step's columns.";
    } catch (e) {
      if (asked === name) columnsNote.textContent = e.message;
    }
  };
  const table = tablePart(settings, edited, "Save into table", (v) => {
    clearTimeout(timer);
    timer = setTimeout(() => loadColumns(v.trim()), 300);
  });
  const fillTables = (tables) => { table.fill(tables); if (settings.table) loadColumns(settings.table); };
  const keysBox = text(namesText(settings.keys), (v) => { settings.keys = namesOf(v); edited(); },
    { "aria-label": "Key columns", list: keyList.id });
  const set = (key, v) => { if (v) settings[key] = v; else delete settings[key]; edited(); };
  return [
    connectionPart(settings, edited, fillTables),
    ...table.el,
    columnsNote,
    field("Rows already there", choice([
      { value: "", label: "Keep them and add these (append)" },
      { value: "replace", label: "Delete them first (replace)" },
      { value: "upsert", label: "Update rows with the same keys (upsert)" },
    ], String(settings.mode ?? "").toLowerCase() === "append" ? "" : String(settings.mode ?? "").toLowerCase(),
    (v) => set("mode", v), { "aria-label": "Write mode" })),
    field("Key columns", keysBox, "For upsert: the columns that identify a row, such as id."), keyList.el,
    field("Rows per batch", text(settings.batch_size, (v) => set("batch_size", v.trim()), { "aria-label": "Rows per batch", placeholder: "1000" })),
    field("When a row fails", choice([{ value: "", label: "Stop the run" }, { value: "skip", label: "Skip it and report it" }],
      String(settings.on_error ?? "").toLowerCase() === "skip" ? "skip" : "", (v) => set("on_error", v), { "aria-label": "When a row fails" })),
  ];
}
