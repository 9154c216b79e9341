// Saved database connections: the list, and a form to add, change or delete one. The server never
// sends a saved password here; a saved connection's password box holds the masked value, which
// is sent back as it is when the user leaves it alone, so the server keeps the stored password.
import { h, clear, fill } from "../ws/dom.js";
import { toast, confirmAction } from "../ws/feedback.js";
import { get, post } from "./prep_api.js";

export const MASKED = "********";

// A password inside an address ("user:secret:name@host" as the server keeps it) shown masked.
const URL_REFERENCE = /(:\/\/[^:/@]*:)secret:[^@]*@/;

export function maskedUrl(url) {
  return String(url ?? "").replace(URL_REFERENCE, "$1" + MASKED + "@");
}

// The address to send: the saved one when the box still shows it masked, and the saved
// reference in place of a masked password that the user kept while changing the rest.
export function urlToSend(typed, saved) {
  if (!saved) return typed;
  if (typed === maskedUrl(saved)) return saved;
  const reference = String(saved).match(URL_REFERENCE);
  if (!reference) return typed;
  return typed.replace(/(:\/\/[^:/@]*:)\*{8}@/, "$1" + reference[0].slice(reference[1].length));
}

const FIELDS = [
  ["name", "Name", "text"],
  ["kind", "Kind", "select"],
  ["url", "Connection URL", "text"],
  ["host", "Host", "text"],
  ["port", "Port", "text"],
  ["dbname", "Database", "text"],
  ["user", "User", "text"],
  ["password", "Password", "password"],
];
const KINDS = [["postgres", "PostgreSQL"], ["mysql", "MySQL"], ["sqlserver", "SQL Server"], ["sqlite", "SQLite file"]];

export class ConnectionsPanel {
  constructor() {
    this.rows = h("tbody");
    this.empty = h("p.prep-empty", { hidden: true }, "No saved connections.");
    this.form = h("form.prep-conn-form", { hidden: true, onsubmit: (e) => { e.preventDefault(); this.save(); } });
    this.editing = null;
    this.el = h("section.prep-connections", { "aria-label": "Saved connections" },
      h("div.prep-head", null, h("h3", null, "Saved connections"),
        h("button", { type: "button", onclick: () => this.edit(null) }, "Add a connection")),
      h("table.prep-flows.prep-conn-list", null,
        h("thead", null, h("tr", null, h("th", null, "Name"), h("th", null, "Where"), h("th", null, "Password"), h("th", null, ""))),
        this.rows),
      this.empty, this.form);
  }

  async load() {
    try {
      this.draw((await get("connections")).connections || []);
    } catch (e) {
      toast(e.message, "error");
    }
  }

  draw(list) {
    clear(this.rows);
    this.empty.hidden = list.length > 0;
    for (const c of list) {
      const where = c.url ? maskedUrl(c.url) : [c.host, c.port].filter(Boolean).join(":") + (c.dbname ? " / " + c.dbname : "") || String(c.path ?? "");
      this.rows.append(h("tr", { dataset: { connectionId: String(c.id) } },
        h("td.prep-conn-name", null, String(c.name ?? "")),
        h("td", null, where),
        h("td.prep-conn-pw", null, MASKED),
        h("td.prep-actions", null,
          h("button", { type: "button", onclick: () => this.edit(c) }, "Edit"),
          h("button.danger", { type: "button", onclick: () => this.remove(c) }, "Delete"))));
    }
  }

  edit(connection) {
    this.editing = connection;
    this.inputs = {};
    const fields = FIELDS.map(([key, label, type]) => {
      let input;
      if (type === "select") {
        input = h("select", { "aria-label": label }, KINDS.map(([value, text]) => h("option", { value }, text)));
        input.value = String(connection?.kind ?? "postgres");
      } else {
        input = h("input", { type, "aria-label": label, autocomplete: type === "password" ? "new-password" : "off" });
        if (key === "password") input.value = connection ? MASKED : "";
        else if (key === "url") input.value = maskedUrl(connection?.url);
        else input.value = String(connection?.[key] ?? "");
      }
      this.inputs[key] = input;
      return h("label.prep-field", null, h("span.prep-label", null, label), input);
    });
    // A masked box is cleared on the first key, so a new password is never typed onto the mask.
    const pw = this.inputs.password;
    pw.addEventListener("focus", () => { if (pw.value === MASKED) pw.select(); });
    fill(this.form,
      h("h3", null, connection ? "Change the connection" : "New connection"),
      ...fields,
      connection ? h("p.prep-hint", null, "Leave the password as it is to keep the saved one.") : null,
      h("div.prep-add", null,
        h("button.primary", { type: "submit" }, "Save connection"),
        h("button", { type: "button", onclick: () => this.closeForm() }, "Cancel")));
    this.form.hidden = false;
    this.inputs.name.focus();
  }

  closeForm() {
    this.form.hidden = true;
    this.form.replaceChildren();
    this.editing = null;
  }

  async save() {
    const saved = this.editing;
    // The record is replaced whole on the server, so the keys this form does not show are kept.
    const connection = saved ? { ...saved } : {};
    for (const [key, input] of Object.entries(this.inputs)) {
      const value = input.value.trim();
      if (key === "url") connection.url = urlToSend(value, saved?.url);
      else if (key === "password") connection.password = input.value;
      else connection[key] = value;
    }
    for (const key of ["url", "host", "port", "dbname", "user"]) if (connection[key] === "") delete connection[key];
    if (!saved && connection.password === "") delete connection.password;
    delete connection.updated;
    try {
      await post("connection", { connection });
      toast("Connection saved.");
      this.closeForm();
    } catch (e) {
      toast(e.message, "error");
    }
    this.load();
  }

  async remove(connection) {
    const yes = await confirmAction("Delete this connection?", "“" + connection.name + "” and its saved password are deleted. Flows that use it stop working until you choose another.", "Delete");
    if (!yes) return;
    try {
      await post("connection/delete", { id: connection.id });
      toast("Connection deleted.");
    } catch (e) {
      toast(e.message, "error");
    }
    this.load();
  }
}
