// The paste-a-source box of a flow: an API address, a curl command, a database URL or a file
// path is tried at once and, when it answers, becomes a ready source step.
import { h, clear } from "../ws/dom.js";
import { post } from "./prep_api.js";
import { cellText } from "./prep_format.js";

// The step a probe answer stands for: its type word and settings, the paging hints laid in.
export function stepOfProbe(answer) {
  if (answer.kind === "file") return { type: "file", settings: answer.settings };
  if (answer.kind === "db") return { type: "db_read", settings: { ...answer.settings, table: (answer.tables || [])[0] || "" } };
  const settings = { ...answer.settings };
  const hints = answer.hints || {};
  if (hints.records_path && !settings.records_path) settings.records_path = hints.records_path;
  if (hints.strategy) {
    const paging = { enabled: true, strategy: hints.strategy };
    for (const key of ["next_url_field", "next_cursor_field", "cursor_param", "total_field"]) if (hints[key]) paging[key] = hints[key];
    settings.pagination = paging;
  }
  return { type: "http_request", settings };
}

function sample(answer) {
  if (answer.kind === "file") return h("p.prep-hint", null, "A file step for " + String(answer.settings.path) + ".");
  if (answer.kind === "db") {
    return h("p.prep-hint", null, "A " + String(answer.db) + " database with " + (answer.tables || []).length + " table(s): " +
      (answer.tables || []).slice(0, 10).join(", "));
  }
  const columns = answer.columns || [];
  const facts = (answer.rows || []).length + " sample row(s) · " + columns.length + " column(s)" +
    (answer.hints && answer.hints.strategy ? " · more pages by " + answer.hints.strategy : "");
  return h("div.prep-probe-sample", null,
    h("p.prep-facts", null, facts),
    h("div.prep-table-wrap", null, h("table.prep-table", null,
      h("thead", null, h("tr", null, columns.map((c) => h("th", null, String(c))))),
      h("tbody", null, (answer.rows || []).map((row) => h("tr", null, columns.map((c) => h("td", null, cellText(row[c])))))))));
}

// The box; `onUse(type, settings)` adds the step.
export function probeBox(onUse) {
  const input = h("textarea.prep-probe-text", { rows: 2, spellcheck: "false", "aria-label": "Paste a source",
    placeholder: "Paste an API address, a curl command, a database URL or a file path" });
  const result = h("div.prep-probe-result", { "aria-live": "polite" });
  const tryButton = h("button", { type: "button" }, "Try it");
  tryButton.addEventListener("click", async () => {
    clear(result);
    tryButton.disabled = true;
    result.append(h("p.prep-hint", null, "Trying…"));
    try {
      const answer = await post("probe", { text: input.value });
      const step = stepOfProbe(answer);
      clear(result);
      result.append(sample(answer), h("button.primary", { type: "button", onclick: () => { onUse(step.type, step.settings); clear(result); input.value = ""; } },
        "Use this step"));
    } catch (e) {
      clear(result);
      result.append(h("p.prep-problem", { role: "alert" }, e.message));
    } finally {
      tryButton.disabled = false;
    }
  });
  return h("div.prep-probe", null, h("h4", null, "Start from a source"), input, tryButton, result);
}
