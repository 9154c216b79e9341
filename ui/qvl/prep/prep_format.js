// Words and numbers of the Prep data screen as the user reads them.

// "2024-05-01T09:30:00" (the store's local time, no zone) as a short local date and time.
export function whenText(iso) {
  if (!iso) return "";
  const date = new Date(String(iso));
  if (Number.isNaN(date.getTime())) return String(iso);
  return date.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

// A flow's schedule in the list: the server's description of it and the next run.
export function scheduleSummary(schedule, description) {
  if (!schedule || schedule.enabled !== true) return description || "Not scheduled";
  const next = schedule.next_run ? "next run " + whenText(schedule.next_run) : "";
  if (!description) return next ? "Next run " + whenText(schedule.next_run) : "Scheduled";
  return next ? description + " · " + next : description;
}

export function msText(ms) {
  if (typeof ms !== "number") return "";
  return ms < 1000 ? ms + " ms" : (ms / 1000).toFixed(1) + " s";
}

export function countText(n, one, many) {
  const value = Number(n) || 0;
  return value.toLocaleString() + " " + (value === 1 ? one : many);
}

// A cell's value as text: null stays visibly empty, objects and lists as JSON.
export function cellText(value) {
  if (value === null || value === undefined) return "";
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}
