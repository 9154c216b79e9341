// A transform's settings form built from a description of its statement keys: one row of
// fields per statement (or a single row for transforms that read only their first statement).
// Each field reads the first of its keys that holds a value and writes its own key, dropping the
// alternative ones, so an edited statement has one spelling of every key.
import { h, clear } from "../ws/dom.js";
import { text, choice, columnList, namesOf, namesText } from "./form_parts.js";

function given(value) {
  return value !== undefined && value !== null && value !== "";
}

function readValue(st, f) {
  for (const key of [f.key, ...(f.alt || [])]) if (given(st[key])) return st[key];
  return undefined;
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
      box.checked = value === undefined ? absent : value === true || String(value).toUpperCase() === "TRUE";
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
  const parts = f.kind === "check"
    ? h("label.prep-check", { title: f.hint || null }, input, " ", f.label)
    : h("label.prep-field.prep-inline", null, h("span.prep-label", null, f.label), input,
        f.hint ? h("span.prep-hint", null, f.hint) : null);
  return parts;
}

// `spec`: {many, fields, add, intro, fresh}. `ctx.columns` and `ctx.columns2` are the column names
// of the step's first and second input when a preview knows them.
export function statementForm(activity, word, spec, changed, ctx = {}) {
  const ops = activity.operations || (activity.operations = {});
  let list = ops[word];
  if (!Array.isArray(list)) list = list && typeof list === "object" ? [list] : [];
  if (!spec.many && !list.length) list.push(spec.fresh ? spec.fresh() : {});
  ops[word] = list;
  const lists = [columnList(ctx.columns), columnList(ctx.columns2)];
  const box = h("div.prep-statements");
  const draw = () => {
    clear(box);
    list.forEach((st, i) => {
      if (!st || typeof st !== "object") return;
      const row = h("div.prep-statement", { dataset: { index: String(i) } });
      const fill = () => {
        clear(row);
        for (const f of spec.fields) {
          if (f.when && !f.when(st)) continue;
          if (f.br) row.append(h("div.prep-break"));
          row.append(fieldOf(st, f, lists, changed, fill));
        }
        if (spec.many) {
          row.append(h("button.prep-small", { type: "button", "aria-label": "Remove this line",
            onclick: () => { list.splice(i, 1); draw(); changed(); } }, "×"));
        }
      };
      fill();
      box.append(row);
    });
    if (spec.many && !list.length && spec.empty) box.append(h("p.prep-hint", null, spec.empty));
  };
  draw();
  const parts = [lists[0].el, lists[1].el];
  if (spec.intro) parts.push(h("p.prep-intro", null, spec.intro));
  parts.push(box);
  if (spec.many) {
    parts.push(h("button", { type: "button", onclick: () => { list.push(spec.fresh ? spec.fresh() : {}); draw(); changed(); } },
      spec.add || "+ Line"));
  }
  return parts;
}
