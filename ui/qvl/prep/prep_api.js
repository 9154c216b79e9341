// Calls to the data-prep routes. Their failures carry the sentence for the user in `error`
// itself, so that sentence becomes the thrown error's message unchanged. A save that meets a
// damaged saved file offers to repair it, and sends the same request again when asked.
import { token } from "../ws/api.js";
import { confirmAction, toast } from "../ws/feedback.js";

const BASE = "/qvl/local/dataprep/";

export class PrepError extends Error {
  constructor(status, message, damaged) {
    super(message);
    this.status = status;
    this.damaged = damaged || "";  // the name of a damaged saved file, when that stopped the call
  }
}

async function call(route, init) {
  let response;
  try {
    response = await fetch(BASE + route, { cache: "no-store", ...init });
  } catch {
    throw new PrepError(0, "Veltrada isn't answering. Is the program still running?");
  }
  let body = null;
  try { body = await response.json(); } catch { body = null; }
  if (!response.ok || !body) {
    let text = body && typeof body.error === "string" ? body.error : "Something went wrong in Veltrada. Try again.";
    if (body && body.error === "bad_token") text = "This page is out of date. Reload it (Ctrl+R) and try again.";
    throw new PrepError(response.status, text, body && typeof body.damaged === "string" ? body.damaged : "");
  }
  return body;
}

// GET a route with query parameters (empty ones left out).
export function get(route, query) {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query || {})) {
    if (value !== undefined && value !== null && value !== "") params.set(key, String(value));
  }
  const text = params.toString();
  return call(route + (text ? "?" + text : ""));
}

function send(route, text) {
  return call(route, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-VT-Token": token() },
    body: text,
  });
}

// POST a body that is already JSON text, such as a file the user picked, as it stands.
export function postText(route, text) {
  return send(route, text);
}

export async function post(route, body) {
  const sent = body === undefined ? {} : body;
  try {
    return await send(route, JSON.stringify(sent));
  } catch (e) {
    if (!(e instanceof PrepError) || !e.damaged) throw e;
    const repair = await confirmAction("A saved file is damaged", e.message +
      " Repair keeps it beside the others as " + e.damaged + ".broken-<date and time> and starts a new one.", "Repair", "primary");
    if (!repair) throw e;
    const answer = await send(route, JSON.stringify({ ...sent, repair: true }));
    toast("Repaired: the damaged file was set aside and a new one started.");
    return answer;
  }
}
