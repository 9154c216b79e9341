// Calls to the data-prep routes. Their failures carry the sentence for the user in `error`
// itself, so that sentence becomes the thrown error's message unchanged.
import { token } from "../ws/api.js";

const BASE = "/qvl/local/dataprep/";

export class PrepError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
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
    throw new PrepError(response.status, text);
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

export function post(route, body) {
  return postText(route, JSON.stringify(body === undefined ? {} : body));
}

// POST a body that is already JSON text, such as a file the user picked, as it stands.
export function postText(route, text) {
  return call(route, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-VT-Token": token() },
    body: text,
  });
}
