// A small drawing of a flow's steps and what each reads from: steps in columns by how many
// steps stand before them, a line from every input to the step that reads it. Picking a box
// picks the step.
const NS = "http://www.w3.org/2000/svg";
const W = 132, H = 30, GAP_X = 36, GAP_Y = 12, PAD = 6;

function svg(tag, attrs, text) {
  const el = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, String(v));
  if (text !== undefined) el.textContent = text;
  return el;
}

// Each step's column: 0 for a step that reads nothing, else one more than its furthest input.
// A loop or a missing input does not stop the drawing.
function levels(steps) {
  const byId = new Map(steps.map((s) => [s.id, s]));
  const level = new Map();
  const visit = (id, seen) => {
    if (level.has(id)) return level.get(id);
    if (seen.has(id)) return 0;
    seen.add(id);
    const s = byId.get(id);
    const inputs = s ? s.inputs.filter((d) => byId.has(d)) : [];
    const n = inputs.length ? 1 + Math.max(...inputs.map((d) => visit(d, seen))) : 0;
    level.set(id, n);
    return n;
  };
  for (const s of steps) visit(s.id, new Set());
  return level;
}

// `steps`: [{id, name, inputs}] in list order; `selected`: an id; `onPick(id)`.
export function drawFlowGraph(steps, selected, onPick) {
  const level = levels(steps);
  const columns = [];
  for (const s of steps) (columns[level.get(s.id)] ||= []).push(s);
  const at = new Map();
  columns.forEach((column, x) => column.forEach((s, y) => at.set(s.id, { x: PAD + x * (W + GAP_X), y: PAD + y * (H + GAP_Y) })));
  const width = PAD * 2 + Math.max(1, columns.length) * (W + GAP_X) - GAP_X;
  // Steps that all read each other leave column 0 empty: every column may be a hole.
  const height = PAD * 2 + Math.max(1, ...Array.from(columns, (c) => (c ? c.length : 0))) * (H + GAP_Y) - GAP_Y;
  const root = svg("svg", { class: "prep-graph-drawing", width, height, viewBox: `0 0 ${width} ${height}`, role: "img",
    "aria-label": "How the steps read from each other" });
  for (const s of steps) {
    const to = at.get(s.id);
    for (const d of s.inputs) {
      const from = at.get(d);
      if (!from) continue;
      const x1 = from.x + W, y1 = from.y + H / 2, x2 = to.x, y2 = to.y + H / 2;
      root.append(svg("path", { class: "prep-edge", d: `M${x1},${y1} C${x1 + GAP_X / 2},${y1} ${x2 - GAP_X / 2},${y2} ${x2},${y2}` }));
    }
  }
  for (const s of steps) {
    const p = at.get(s.id);
    const node = svg("g", { class: "prep-node" + (s.id === selected ? " selected" : ""), tabindex: 0, "data-step-id": s.id });
    const label = s.name.length > 18 ? s.name.slice(0, 17) + "…" : s.name;
    node.append(svg("title", {}, s.name), svg("rect", { x: p.x, y: p.y, width: W, height: H, rx: 5 }),
      svg("text", { x: p.x + 8, y: p.y + H / 2 + 4 }, label));
    node.addEventListener("click", () => onPick(s.id));
    node.addEventListener("keydown", (e) => { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); onPick(s.id); } });
    root.append(node);
  }
  return root;
}
