// The forms of the web API steps: the source (method, address, headers, login, paging, the
// answer's format and where its records are) and the sink (method, address, headers, login,
// how the rows are sent). Both edit the step's settings in place.
import { h, clear } from "../ws/dom.js";
import { field, text, choice, firstGiven } from "./form_parts.js";
import { settingsOf } from "./settings_forms.js";

const METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE"];

const AUTH_KINDS = [
  { value: "none", label: "No login" }, { value: "bearer", label: "Bearer token" }, { value: "basic", label: "User name and password" },
  { value: "api_key", label: "API key" }, { value: "header", label: "A header of my own" }, { value: "oauth2", label: "OAuth2 client" },
];

// The fields each login kind asks for: [settings key, label, is it secret].
const AUTH_FIELDS = {
  bearer: [["token", "Token", true]],
  basic: [["username", "User name", false], ["password", "Password", true]],
  api_key: [["key_name", "Key name", false], ["token", "Key", true]],
  header: [["header", "Header name", false], ["value", "Header value", true]],
  oauth2: [["token_url", "Token URL", false], ["client_id", "Client id", false], ["client_secret", "Client secret", true], ["scope", "Scope", false]],
};

const STRATEGIES = [
  { value: "", label: "One page only" }, { value: "auto", label: "Find the next page by itself" }, { value: "link", label: "Link header" },
  { value: "next_url", label: "Next address in the answer" }, { value: "cursor", label: "Cursor" }, { value: "page", label: "Page numbers" },
  { value: "offset", label: "Offset and limit" },
];

// The settings each paging strategy reads besides the strategy: [key, label].
const PAGING_FIELDS = {
  next_url: [["next_url_field", "Next address field"]],
  cursor: [["next_cursor_field", "Next cursor field"], ["cursor_param", "Cursor parameter"]],
  page: [["page_param", "Page parameter"], ["page_size_param", "Page size parameter"], ["page_size", "Page size"], ["has_more_field", "More pages field"]],
  offset: [["offset_param", "Offset parameter"], ["limit_param", "Limit parameter"], ["limit_value", "Page size"], ["total_field", "Total field"]],
};

const FORMATS = [{ value: "auto", label: "Find out by itself" }, "json", "ndjson", "csv", "xml"];
const SEND_FORMS = [{ value: "array", label: "All rows in one request" }, { value: "batch", label: "In batches" }, { value: "row", label: "One request per row" }];

// Headers as "Name: value" lines, and back.
export function headerLines(headers) {
  return Object.entries(headers && typeof headers === "object" ? headers : {}).map(([k, v]) => k + ": " + v).join("\n");
}

export function headersOf(lines) {
  const out = {};
  for (const line of String(lines).split("\n")) {
    const at = line.indexOf(":");
    if (at > 0 && line.slice(0, at).trim()) out[line.slice(0, at).trim()] = line.slice(at + 1).trim();
  }
  return out;
}

function commonFields(settings, edited, defaultMethod) {
  const method = choice(METHODS, String(firstGiven(settings, ["request_type", "method"]) ?? defaultMethod).toUpperCase(),
    (v) => { settings.request_type = v; delete settings.method; edited(); }, { "aria-label": "Method" });
  const address = text(settings.url, (v) => { settings.url = v.trim(); edited(); }, { name: "url", "aria-label": "API address", placeholder: "https://api.example.com/v1/items" });
  const headers = h("textarea.prep-code", { rows: 3, spellcheck: "false", "aria-label": "Headers" });
  headers.value = headerLines(settings.headers);
  headers.addEventListener("input", () => { settings.headers = headersOf(headers.value); edited(); });
  return [
    field("Method", method),
    field("Address", address),
    field("Headers", headers, "One per line, as Name: value."),
    ...authFields(settings, edited),
  ];
}

function authFields(settings, edited) {
  const auth = settings.auth && typeof settings.auth === "object" ? settings.auth : {};
  const box = h("div.prep-auth-fields");
  const draw = (kind) => {
    clear(box);
    for (const [key, label, secret] of AUTH_FIELDS[kind] || []) {
      box.append(field(label, text(auth[key], (v) => { auth[key] = v; settings.auth = auth; edited(); },
        { "aria-label": label, type: secret ? "password" : "text", autocomplete: "off" })));
    }
    if (kind === "api_key") {
      box.append(field("Send the key", choice([{ value: "header", label: "As a header" }, { value: "query", label: "In the address" }],
        auth.key_in || "header", (v) => { auth.key_in = v; settings.auth = auth; edited(); }, { "aria-label": "Send the key" })));
    }
  };
  const kindWord = String(auth.kind ?? auth.type ?? "none").toLowerCase();
  const kind = choice(AUTH_KINDS, kindWord === "" ? "none" : kindWord, (v) => {
    auth.kind = v;
    delete auth.type;
    settings.auth = auth;
    edited();
    draw(v);
  }, { "aria-label": "Login" });
  draw(kindWord);
  return [field("Login", kind, "Keys and passwords are kept in the secret store, never in the flow file."), box];
}

function pagingFields(settings, edited) {
  const paging = settings.pagination && typeof settings.pagination === "object" ? settings.pagination : {};
  const box = h("div.prep-paging-fields");
  const draw = (strategy) => {
    clear(box);
    for (const [key, label] of PAGING_FIELDS[strategy] || []) {
      box.append(field(label, text(paging[key], (v) => { if (v) paging[key] = v; else delete paging[key]; settings.pagination = paging; edited(); },
        { "aria-label": label })));
    }
    if (strategy) {
      box.append(field("Most pages", text(paging.max_pages, (v) => { if (v) paging.max_pages = Number(v) || v; else delete paging.max_pages; settings.pagination = paging; edited(); },
        { "aria-label": "Most pages", inputmode: "numeric" })));
    }
  };
  const on = paging.enabled === true || paging.enabled === "true";
  const current = on ? String(paging.strategy || "auto").toLowerCase() : "";
  const strategy = choice(STRATEGIES, current, (v) => {
    if (v) { paging.enabled = true; paging.strategy = v; } else { paging.enabled = false; }
    settings.pagination = paging;
    edited();
    draw(v);
  }, { "aria-label": "Pages" });
  draw(current);
  return [field("Pages", strategy), box];
}

export function httpSourceForm(activity, changed) {
  const { settings, edited } = settingsOf(activity, changed);
  const body = h("textarea.prep-code", { rows: 3, spellcheck: "false", "aria-label": "Request body" });
  body.value = typeof settings.body === "string" ? settings.body : settings.body == null ? "" : JSON.stringify(settings.body, null, 2);
  body.addEventListener("input", () => { settings.body = body.value; edited(); });
  return [
    ...commonFields(settings, edited, "GET"),
    field("Body", body, "Sent with POST, PUT, PATCH and DELETE."),
    ...pagingFields(settings, edited),
    field("Answer format", choice(FORMATS, String(settings.format || "auto").toLowerCase(), (v) => { settings.format = v; edited(); }, { "aria-label": "Answer format" })),
    field("Records path", text(settings.records_path, (v) => { settings.records_path = v; edited(); }, { "aria-label": "Records path", placeholder: "data.items" }),
      "Where the records are in the answer; empty finds the longest list."),
    field("Turn a list into rows", text(settings.unroll_by, (v) => { if (v) settings.unroll_by = v; else delete settings.unroll_by; edited(); },
      { "aria-label": "Unroll by", placeholder: "lines" }), "A column holding a list: one row per item."),
  ];
}

export function httpSinkForm(activity, changed) {
  const { settings, edited } = settingsOf(activity, changed);
  const sendAs = String(settings.send_as || "array").toLowerCase();
  const batch = text(settings.batch_size, (v) => { if (v) settings.batch_size = Number(v) || v; else delete settings.batch_size; edited(); },
    { "aria-label": "Batch size", inputmode: "numeric", placeholder: "100" });
  const batchField = field("Rows per batch", batch);
  batchField.hidden = sendAs !== "batch";
  return [
    ...commonFields(settings, edited, "POST"),
    field("Send", choice(SEND_FORMS, sendAs, (v) => { settings.send_as = v; batchField.hidden = v !== "batch"; edited(); }, { "aria-label": "Send" })),
    batchField,
    field("Wrap in a key", text(settings.wrap_key, (v) => { if (v) settings.wrap_key = v; else delete settings.wrap_key; edited(); },
      { "aria-label": "Wrap key", placeholder: "records" }), "When set, each body is {key: the rows}."),
  ];
}
