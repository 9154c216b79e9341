#include "app/workspace_page.hpp"

#include <stdexcept>
#include <system_error>

#include "common/crypto.hpp"
#include "common/files.hpp"
#include "common/json_io.hpp"
#include "common/paths.hpp"
#include "common/utf8.hpp"
#include "http/response.hpp"
#include "workspace/environment.hpp"

namespace vt::server::workspace_page {
namespace {

constexpr std::string_view kScripts[] = {"/qvl/local-folders.js", "/qvl/data-viewer.js",
                                         "/qvl/local-pipelines.js", "/qvl/dataprep.js"};

constexpr std::string_view kBootMarkup =
    "<div id=\"vtl_boot\" role=\"status\" aria-label=\"Loading\" style=\"position:fixed;"
    "left:50%;top:50%;width:22px;height:22px;margin:-11px 0 0 -11px;box-sizing:border-box;"
    "border:2.5px solid rgba(31,79,214,.18);border-top-color:#1f4fd6;border-radius:50%;"
    "animation:vtlspin .8s linear infinite;z-index:4000;pointer-events:none\"></div>"
    "<style>@keyframes vtlspin{to{transform:rotate(360deg)}}"
    ".vtl-loading .md-empty,.vtl-loading .whse-empty{visibility:hidden}</style>";
// The script that follows the boot markup, inside its own (nonce-bearing) script element.
constexpr std::string_view kBootScript = "document.documentElement.classList.add(\"vtl-loading\")";

// The token as a JSON string that cannot end the script element it stands in.
std::string token_literal(const std::string& token) {
  std::string text = json_io::encode_answer(Json(token));
  std::string out;
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

// The opening tag of an inline script that may run under the page's policy.
std::string script_tag(const std::string& nonce) { return "<script nonce=\"" + nonce + "\">"; }

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

void replace_first(std::string& text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

// Where the boot markup goes: just after the ">" that ends the first body tag standing at the
// beginning of a line.
std::optional<std::size_t> after_body_tag(const std::string& page) {
  for (std::size_t at = page.find("<body"); at != std::string::npos;
       at = page.find("<body", at + 1)) {
    if (at != 0 && page[at - 1] != '\n') continue;
    const std::size_t next = at + 5;
    if (next >= page.size()) return std::nullopt;
    const char c = page[next];
    if (c != '>' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
      continue;
    const std::size_t end = page.find('>', next);
    if (end == std::string::npos) return std::nullopt;
    return end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string devendor(std::string text, const Json& vendor) {
  if (!vendor.is_object()) return text;
  for (const auto& [from, to] : vendor.items()) {
    if (from.empty() || !to.is_string()) continue;
    const std::string& with = to.get_ref<const std::string&>();
    std::string out;
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
      out.append(text, start, at - start);
      out += with;
      start = at + from.size();
    }
    out.append(text, start);
    text = std::move(out);
  }
  return text;
}

std::optional<std::string> build_page(std::string_view html, const std::string& token,
                                      const Json& vendor, const std::string& nonce) {
  const std::string literal = token_literal(token);
  const std::string inline_script = script_tag(nonce);
  std::string page(html);
  // The template's own inline scripts are written "<script>"; each gets the nonce.
  replace_all(page, "<script>", inline_script);
  std::string tail = inline_script + "window.VT_LOCAL=window.VT_LOCAL||{token:" + literal + "};</script>";
  for (auto src : kScripts) tail += "<script src=\"" + std::string(src) + "\"></script>";
  tail += "</body>";
  replace_first(page, "</body>", tail);
  page = devendor(std::move(page), vendor);
  replace_first(page, "<head>", "<head>" + inline_script + "window.VT_LOCAL={token:" + literal + "};</script>");
  const auto boot = after_body_tag(page);
  if (!boot) return std::nullopt;
  page.insert(*boot, std::string(kBootMarkup) + inline_script + std::string(kBootScript) + "</script>");
  return page;
}

const std::string& page_nonce() {
  static const std::string nonce = crypto::base64(crypto::random_bytes(18));
  return nonce;
}

std::string page_policy(const std::string& nonce) {
  return "script-src 'self' 'nonce-" + nonce + "'; object-src 'none'; frame-ancestors 'self'";
}

Result get_page(Request&, Responder&) {
  const Environment& e = env();
  const std::string html = files::read_file(e.ui / "qvl" / "home.html");
  if (!utf8::is_valid(html)) throw std::runtime_error("home.html is not UTF-8");
  auto page = build_page(html, e.token, e.vendor, page_nonce());
  if (!page) throw std::runtime_error("home.html has no body tag at the beginning of a line");
  Answer answer = Answer::raw(200, std::move(*page), "text/html; charset=utf-8");
  // The page holds the write token: scripts come only from this server or carry the nonce
  // (without the vendor map nothing from outside runs), plugins never, and no other site may
  // frame the page and steer clicks into it.
  answer.extra_headers.emplace_back("Content-Security-Policy", page_policy(page_nonce()));
  return answer;
}

Result get_static(Request& request, Responder& out) {
  const Environment& e = env();
  std::error_code ec;
  const fs::path ui = fs::canonical(e.ui, ec);
  if (ec) return Answer::of(200, Json::object());
  const fs::path real = fs::canonical(e.ui / request.path.substr(1), ec);
  if (ec || real == ui || !paths::is_within(ui, real) || !fs::is_regular_file(real, ec))
    return Answer::of(200, Json::object());
  const std::string& path = request.path;
  const bool script = path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0 &&
                      path.rfind("/qvl/", 0) == 0;
  if (script && e.vendor.is_object() && !e.vendor.empty()) {
    std::string text = devendor(utf8::repair(files::read_file(real)), e.vendor);
    return Answer::raw(200, std::move(text), "text/javascript; charset=utf-8");
  }
  send_file(out, real, "", false);
  return std::nullopt;
}

}  // namespace vt::server::workspace_page
