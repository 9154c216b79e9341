// The settings form of each step type. Each form edits the activity in place and calls
// `changed()` after every edit; `ctx.columns` and `ctx.columns2` are the column names of the
// step's first and second input when a preview knows them.
import { h } from "../ws/dom.js";
import { ALIASES, TRANSFORM_WORDS } from "./step_kinds.js";
import { LAYOUTS } from "./transform_layouts.js";
import { statementForm } from "./statement_form.js";
import { whereForm } from "./where_form.js";
import { groupForm } from "./group_form.js";
import { joinForm } from "./join_form.js";
import { rowsForm, fileForm, sqlForm, fileWriteForm } from "./settings_forms.js";
import { databaseReadForm, databaseWriteForm } from "./database_forms.js";
import { httpSourceForm, httpSinkForm } from "./http_forms.js";

// The operations key a form edits: the one the step already has among the kind's words, else
// the kind's own word.
function wordOf(activity, type) {
  const ops = activity.operations || {};
  if (ops[type] !== undefined) return type;
  const alias = Object.keys(ALIASES).find((w) => ALIASES[w] === type && ops[w] !== undefined);
  return alias || type;
}

function appendForm() {
  return [h("p.prep-intro", null, "Stacks the rows of every input, matching columns by name. A column that an input lacks is empty in its rows.")];
}

const SETTINGS_FORMS = { rows: rowsForm, file: fileForm, sql: sqlForm, file_write: fileWriteForm, join: joinForm, append: appendForm,
  db_read: databaseReadForm, db_write: databaseWriteForm, http_request: httpSourceForm, http_sink: httpSinkForm };
const TRANSFORM_FORMS = { where: whereForm, group: groupForm };

// The other transforms a step's operations hold besides the one its form edits: they still run,
// in the order the step keeps them.
function othersNote(activity, word) {
  const ops = activity.operations && typeof activity.operations === "object" ? activity.operations : {};
  const others = Object.keys(ops).filter((k) => k !== word && TRANSFORM_WORDS.has(k));
  if (!others.length) return null;
  return h("p.prep-hint", null, "This step also runs " + others.join(", ") + "; those settings can't be edited here.");
}

// The form for the activity's type, or a note when the screen does not edit that type.
export function stepForm(kind, activity, changed, ctx = {}) {
  if (!kind) return [h("p.prep-hint", null, "This step's settings can't be edited here; it runs as saved.")];
  if (LAYOUTS[kind.type] || TRANSFORM_FORMS[kind.type]) {
    const word = wordOf(activity, kind.type);
    const parts = TRANSFORM_FORMS[kind.type]
      ? TRANSFORM_FORMS[kind.type](activity, word, changed, ctx)
      : statementForm(activity, word, LAYOUTS[kind.type], changed, ctx);
    return [othersNote(activity, word), ...parts];
  }
  return SETTINGS_FORMS[kind.type](activity, changed, ctx);
}
