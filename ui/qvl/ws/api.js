// Talking to the workspace server: JSON reads, token-carrying writes and uploads with progress.
// Every route that changes something gets the per-launch token in X-VT-Token.

export function token() {
  return (window.VT_LOCAL && window.VT_LOCAL.token) || "";
}

// A failed call: `status` is the HTTP status (0 when the server could not be reached), `code`
// the server's short error code, `message` a sentence the user can read.
export class ApiError extends Error {
  constructor(status, code, message) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

const UNREACHABLE = "Veltrada isn't answering. Is the program still running?";

async function answer(response) {
  let body = null;
  const type = response.headers.get("Content-Type") || "";
  if (type.startsWith("application/json")) {
    try { body = await response.json(); } catch { body = null; }
  }
  if (!response.ok || (body && typeof body.error === "string")) {
    const code = (body && body.error) || "http_" + response.status;
    throw new ApiError(response.status, code, (body && body.message) || describe(code, response.status));
  }
  return body;
}

function describe(code, status) {
  if (code === "bad_token") return "This page is out of date. Reload it (Ctrl+R) and try again.";
  if (code === "not_found") return "That item is no longer there.";
  if (code === "download_failed") return "The research library couldn't be reached. Try again in a moment.";
  if (code === "bad_name") return "That name can't be used.";
  if (code === "not_a_folder") return "That path is not a folder.";
  if (code === "no_access") return "Veltrada may not look into that folder.";
  if (status >= 500) return "Something went wrong in Veltrada. Try again.";
  return "That didn't work (" + code + ").";
}

async function call(path, init) {
  let response;
  try {
    response = await fetch(path, { cache: "no-store", ...init });
  } catch (e) {
    if (e && e.name === "AbortError") throw e;
    throw new ApiError(0, "unreachable", UNREACHABLE);
  }
  return answer(response);
}

// GET a JSON answer. `options.signal` cancels it.
export function getJSON(path, options = {}) {
  return call(path, { signal: options.signal });
}

// POST a JSON body to a token route. `options.keepalive` lets the request outlive the page.
export function postJSON(path, body, options = {}) {
  return call(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-VT-Token": token() },
    body: JSON.stringify(body === undefined ? {} : body),
    keepalive: !!options.keepalive,
    signal: options.signal,
  });
}

// For routes that answer a refusal with the sentence to show in `error` (often beside
// `ok: false`), whatever the status: the answer, else an ApiError whose message is that sentence
// and whose code is what `error` said. A GET when `body` is undefined, else a token POST.
export async function callSaying(path, body) {
  const init = { cache: "no-store" };
  if (body !== undefined) {
    init.method = "POST";
    init.headers = { "Content-Type": "application/json", "X-VT-Token": token() };
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    throw new ApiError(0, "unreachable", UNREACHABLE);
  }
  let answer = null;
  try { answer = await response.json(); } catch { answer = null; }
  if (response.ok && answer && answer.ok !== false) return answer;
  const said = answer && typeof answer.error === "string" ? answer.error : "";
  const sentence = said === "bad_token" ? describe(said, response.status)
    : said && said !== "failed" ? said : "Something went wrong in Veltrada. Try again.";
  throw new ApiError(response.status, said || "http_" + response.status, sentence);
}

// Upload one file's bytes; `onProgress(sent, total)` follows the upload. fetch cannot report
// upload progress, so this one uses XMLHttpRequest.
export function uploadFile(file, onProgress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open("POST", "/qvl/local/upload");
    xhr.setRequestHeader("X-VT-Token", token());
    xhr.setRequestHeader("X-Filename", encodeURIComponent(file.name));
    xhr.setRequestHeader("Content-Type", "application/octet-stream");
    xhr.upload.onprogress = (e) => { if (onProgress) onProgress(e.loaded, e.total || file.size); };
    xhr.onerror = () => reject(new ApiError(0, "unreachable", UNREACHABLE));
    xhr.onload = () => {
      let body = null;
      try { body = JSON.parse(xhr.responseText); } catch { body = null; }
      if (xhr.status !== 200 || !body || body.error) {
        const code = (body && body.error) || "http_" + xhr.status;
        reject(new ApiError(xhr.status, code, (body && body.message) || describe(code, xhr.status)));
      } else {
        resolve(body);
      }
    };
    xhr.send(file);
  });
}

// Addresses of one document's routes.
export function documentUrl(id, action, query) {
  let url = "/qvl/warehouse/documents/" + encodeURIComponent(id) + "/" + action;
  if (query) url += "?" + new URLSearchParams(query).toString();
  return url;
}
