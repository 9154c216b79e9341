// A transform's settings form built from a description of its statement keys: one row of
// fields per statement (or a single row for transforms that read only their first statement).
// Each field reads the first of its keys that holds a value and writes its own key, dropping the
// alternative ones, so an edited statement has one spelling of every key. Nothing of the step
// changes until the user edits a field: a statement list the step keeps in its settings (which
// the engine reads when the operations hold none) is moved under the operation word only then.
import { h, clear } from "../ws/dom.js";
import { text, choice, columnList, namesOf, namesText, firstGiven, flagOn } from "./form_parts.js";
import { TRANSFORM_WORDS } from "./step_kinds.js";

function readValue(st, f) {
  return firstGiven(st, [f.key, ...(f.alt || [])]);
}

function writeValue(st, f, value) {
  for (const key of f.alt || []) delete st[key];
  if (value === undefined || value === "") delete st[f.key];
  else st[f.key] = value;
}

function control(st, f, lists, onChange) {
  const value = readValue(st, f);
  const attrs = { "aria-label": f.label, placeholder: f.placeholder || "" };
  switch (f.kind) {
    case "column":
      return text(value, (v) => onChange(v.trim()), { ...attrs, list: lists[f.from === 2 ? 1 : 0].id });
    case "columns":
      return text(namesText(value), (v) => { const names = namesOf(v); onChange(names.length ? names : undefined); },
        { ...attrs, list: lists[f.from === 2 ? 1 : 0].id });
    case "number": {
      const input = h("input", { type: "number", value: value ?? "", ...attrs, min: f.min });
      input.addEventListener("input", () => onChange(input.value === "" || Number.isNaN(Number(input.value)) ? undefined : Number(input.value)));
      return input;
    }
    case "choice":
      // An absent key shows the choice the engine takes by default.
      return choice(f.options, String(value ?? f.fallback ?? f.options[0].value), (v) => onChange(v), { "aria-label": f.label });
    case "check": {
      const absent = f.absent === true;
      const box = h("input", { type: "checkbox", "aria-label": f.label });
      box.checked = value === undefined ? absent : (f.isOn ? f.isOn(value) : flagOn(value));
      box.addEventListener("change", () => onChange(box.checked === absent ? undefined : box.checked));
      return box;
    }
    default:
      return text(value === undefined ? "" : String(value), (v) => onChange(v), attrs);
  }
}

function fieldOf(st, f, lists, changed, redraw) {
  const input = control(st, f, lists, (v) => {
    writeValue(st, f, v);
    changed();
    if (f.redraw) redraw();
  });
  return f.kind === "check"
    ? h("label.prep-check", { title: f.hint || null }, input, " ", f.label)
    : h("label.prep-field.prep-inline", null, h("span.prep-label", null, f.label), input,
        f.hint ? h("span.prep-hint", null, f.hint) : null);
}

// The statements the engine runs for `word`: the operations entry, else (when the operations
// hold no transform) the step's settings. `attach()` puts the list under the word for good.
export function statementsOf(activity, word, layout = {}) {
  const ops = activity.operations && typeof activity.operations === "object" ? activity.operations : null;
  const asList = (v) => (Array.isArray(v) ? v : v && typeof v === "object" ? [v] : null);
  let list = ops ? asList(ops[word]) : null;
  const otherTransform = ops && Object.keys(ops).some((k) => TRANSFORM_WORDS.has(k));
  const fromSettings = !list && !otherTransform && asList(activity.settings);
  if (!list) list = fromSettings ? asList(activity.settings).filter((s) => s && typeof s === "object") : [];
  const fresh = !layout.many && !list.length;
  if (fresh) list.push(layout.fresh ? layout.fresh() : {});
  const attached = () => activity.operations && activity.operations[word] === list;
  const attach = () => {
    if (attached()) return;
    if (!activity.operations || typeof activity.operations !== "object") activity.operations = {};
    activity.operations[word] = list;
    if (fromSettings) delete activity.settings;
  };
  // A list that was already in place (not a copy, not made up) is edited in place.
  if (ops && Array.isArray(ops[word])) attach();
  return { list, attach };
}

// `layout`: {many, fields, shared, add, intro, fresh, empty}. `shared` fields are shown once and
// written to every statement (the engine takes them from any statement for the whole step).
// `ctx.columns` and `ctx.columns2` are the column names of the step's first and second input
// when a preview knows them.
export function statementForm(activity, word, layout, changed, ctx = {}) {
  const { list, attach } = statementsOf(activity, word, layout);
  const edited = () => { attach(); changed(); };
  const lists = [columnList(ctx.columns), columnList(ctx.columns2)];
  const box = h("div.prep-statements");
  const draw = () => {
    clear(box);
    list.forEach((st, i) => {
      if (!st || typeof st !== "object") return;
      const row = h("div.prep-statement", { dataset: { index: String(i) } });
      const fill = () => {
        clear(row);
        for (const f of layout.fields) {
          if (f.when && !f.when(st)) continue;
          if (f.br) row.append(h("div.prep-break"));
          row.append(fieldOf(st, f, lists, edited, fill));
        }
        if (layout.many) {
          row.append(h("button.prep-small", { type: "button", "aria-label": "Remove this line",
            onclick: () => { list.splice(i, 1); draw(); edited(); } }, "×"));
        }
      };
      fill();
      box.append(row);
    });
    if (layout.many && !list.length && layout.empty) box.append(h("p.prep-hint", null, layout.empty));
  };
  draw();
  const parts = [lists[0].el, lists[1].el];
  if (layout.intro) parts.push(h("p.prep-intro", null, layout.intro));
  const holders = new Map();
  for (const f of layout.shared || []) {
    const holder = list.find((st) => st && readValue(st, f) !== undefined) || {};
    holders.set(f, holder);
    parts.push(fieldOf(holder, f, lists, () => {
      const value = readValue(holder, f);
      for (const st of list) if (st && typeof st === "object") writeValue(st, f, value);
      edited();
    }, () => {}));
  }
  parts.push(box);
  if (layout.many) {
    parts.push(h("button", { type: "button", onclick: () => {
      const st = layout.fresh ? layout.fresh() : {};
      // A new line takes the step-wide settings the others have.
      for (const f of layout.shared || []) writeValue(st, f, readValue(holders.get(f), f));
      list.push(st);
      draw();
      edited();
    } }, layout.add || "+ Line"));
  }
  return parts;
}
