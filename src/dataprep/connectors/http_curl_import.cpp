/*
 * Turns a pasted curl command into the settings object of a step. Line continuations are joined
 * first, the text is cut into words, the words are read left to right into address, method,
 * headers, body and login, and only then are credentials sorted out of the headers and the
 * address. That order matters: the header passes need the complete list, and the address pass asks
 * which login they settled on. A login found later replaces an earlier one, so a key header wins
 * over an Authorization header, which wins over -u. Nothing is kept between calls.
 */
#include "dataprep/secrets/secret_stash.hpp"
#include "dataprep/connectors/http_curl_import.hpp"

#include "common/crypto.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "dataprep/connectors/http_values.hpp"

namespace vt::dataprep::web {
namespace {

// The fallback for text that shell_words refuses: quotes are ordinary characters here and stay in
// the words, and runs of spaces give no empty words.
std::vector<std::string> split_at_space(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (vt::text::is_ascii_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has unspecified contents, so it is cleared before it is filled again.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The escapes of a $'...' quote that pasted commands use.
char ansi_escape(char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    // A quote or a backslash stands for itself after the backslash; so does a letter without a
    // case above.
    default: return c;
  }
}

// Needed for addresses from the plain split, which still carry the quotes they were pasted with.
std::string trim_quotes(std::string_view text) { return std::string(vt::text::trim_chars(text, "'\"")); }

void set_header_value(Json& headers, const std::string& name, const std::string& value) {
  // A later header of the same name wins, and keeps the name as written last.
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (it.key() == name) {
      // The erase makes the iterator invalid, so the loop has to end here.
      headers.erase(it);
      break;
    }
  }
  headers[name] = value;
}

// Splits the decoded login at its first colon, since a password may hold more of them: "amy:a:b"
// gives the user amy and the password "a:b". Text that is empty, not UTF-8 or without a colon
// cannot be split, and the whole header value is kept instead.
Json basic_from(const std::string& encoded, const std::string& whole) {
  std::string decoded;
  try {
    decoded = crypto::base64_decode(vt::text::trim(encoded));
  } catch (const std::exception&) {
    decoded.clear();  // not Base64: kept as a header of its own below
  }
  const auto colon = decoded.find(':');
  if (decoded.empty() || !utf8::is_valid(decoded) || colon == std::string::npos)
    return Json{{"kind", "header"}, {"header", "Authorization"}, {"value", whole}};
  return Json{{"kind", "basic"}, {"username", decoded.substr(0, colon)}, {"password", decoded.substr(colon + 1)}};
}

}  // namespace

std::optional<std::vector<std::string>> shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word at all: in -d '' the second word is empty but still
  // counts as the value of -d.
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (vt::text::is_ascii_space(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    // Outside quotes the next character is taken literally, so an escaped space does not end the
    // word. A lone backslash at the very end is dropped.
    if (c == '\\') {
      if (i + 1 < line.size()) word += line[++i];
      continue;
    }
    // Nothing is escaped between single quotes. The text joins the current word rather than
    // starting one, so a'b c'd is the single word "ab cd".
    if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    // Checked while still on the dollar sign, which would otherwise be added to the word and the
    // quote read without its escapes. Stepping over the escaped character keeps \' from closing
    // the quote.
    if (c == '$' && i + 1 < line.size() && line[i + 1] == '\'') {
      std::size_t j = i + 2;
      for (; j < line.size() && line[j] != '\''; ++j) {
        if (line[j] == '\\' && j + 1 < line.size()) {
          word += ansi_escape(line[++j]);
        } else {
          word += line[j];
        }
      }
      // Reaching the end means that the closing quote was never found.
      if (j >= line.size()) return std::nullopt;
      i = j;
      continue;
    }
    if (c == '"') {
      std::size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        // Inside double quotes a backslash escapes only these; elsewhere it is itself.
        if (line[j] == '\\' && j + 1 < line.size() && std::string_view("$`\"\\\n").find(line[j + 1]) != std::string_view::npos) {
          word += line[++j];
        } else {
          word += line[j];
        }
      }
      if (j >= line.size()) return std::nullopt;
      i = j;
      continue;
    }
    word += c;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::optional<Json> parse_curl(std::string_view pasted) {
  const std::string text = vt::text::trim(pasted);
  if (!vt::text::starts_with_ignoring_case(text, "curl")) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Joined before the split, because shell_words would read a backslash before a line break as a
    // literal line break inside a word. Both LF and CRLF endings are handled.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      joined += ' ';
      ++i;
    } else if (text[i] == '\\' && i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
      joined += ' ';
      i += 2;
    } else {
      joined += text[i];
    }
  }
  std::vector<std::string> words = shell_words(joined).value_or(split_at_space(joined));

  Json settings = {{"url", ""}, {"request_type", "GET"}, {"headers", Json::object()},
                   {"body", ""}, {"body_format", "none"}, {"auth", {{"kind", "none"}}}};
  // An option written last has no value to take; it then falls through to the branch for unknown
  // options and is passed over.
  auto takes = [&](std::size_t i) { return i + 1 < words.size(); };
  // Starts at 1 because word 0 is the command itself.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if ((word == "-X" || word == "--request") && takes(i)) {
      settings["request_type"] = vt::text::ascii_upper(words[++i]);
    } else if ((word == "-H" || word == "--header") && takes(i)) {
      const std::string& header = words[++i];
      const auto colon = header.find(':');
      if (colon != std::string::npos)
        set_header_value(settings["headers"], vt::text::trim(header.substr(0, colon)), vt::text::trim(header.substr(colon + 1)));
    } else if ((word == "-d" || word == "--data" || word == "--data-raw" || word == "--data-binary" ||
                word == "--data-urlencode" || word == "--json") &&
               takes(i)) {
      const std::string& body = words[++i];
      settings["body"] = body;
      const std::string trimmed = vt::text::trim(body);
      // The conditional applies to the whole "or": --json is always "json", otherwise the first
      // character decides. So {"a":1} is "json" and a=1 is "form".
      settings["body_format"] =
          word == "--json" || (!trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '[')) ? "json" : "form";
      // As in curl, data without a method means POST. A -X PUT holds on either side of the data,
      // since only GET is replaced here.
      if (settings["request_type"] == "GET") settings["request_type"] = "POST";
    } else if ((word == "-u" || word == "--user") && takes(i)) {
      const std::string& user = words[++i];
      // Without a colon the whole word is the user name and the password is empty.
      const auto colon = user.find(':');
      settings["auth"] = {{"kind", "basic"},
                          {"username", user.substr(0, colon)},
                          {"password", colon == std::string::npos ? std::string() : user.substr(colon + 1)}};
    } else if (word == "-k" || word == "--insecure") {
      settings["verify_ssl"] = false;
    } else if (word == "-L" || word == "--location") {
      settings["follow_redirects"] = true;
    } else if (word == "--compressed" || word == "-s" || word == "-S" || word == "-v" || word == "-i") {
      // These take no value; listed here, they do not reach the next branch, which would swallow
      // the address after them.
      continue;
    } else if (!word.empty() && word.front() == '-') {
      // An unknown option is assumed to own the next word unless that begins with a dash, so the
      // 30 of "--max-time 30" is not mistaken for the address.
      if (takes(i) && (words[i + 1].empty() || words[i + 1].front() != '-')) ++i;
    } else {
      settings["url"] = trim_quotes(word);
    }
  }

  Json& headers = settings["headers"];
  for (const char* name : {"Authorization", "authorization"}) {
    if (!headers.contains(name)) continue;
    const std::string value = headers[name].get<std::string>();
    headers.erase(name);
    // With no space the whole value becomes the scheme and the rest is empty.
    const auto space = value.find(' ');
    const std::string scheme = vt::text::ascii_lower(value.substr(0, space));
    const std::string rest = space == std::string::npos ? std::string() : value.substr(space + 1);
    if (scheme == "bearer") {
      settings["auth"] = {{"kind", "bearer"}, {"token", rest}};
    } else if (scheme == "basic") {
      settings["auth"] = basic_from(rest, value);
    } else {
      // An unknown scheme is kept with its word, as the value is sent whole.
      settings["auth"] = {{"kind", "header"}, {"header", "Authorization"}, {"value", value}};
    }
    break;
  }
  std::optional<std::pair<std::string, std::string>> key_header;
  for (auto it = headers.begin(); it != headers.end();) {
    const std::string lower = vt::text::ascii_lower(it.key());
    if (lower == "x-api-key" || lower == "api-key" || lower == "apikey" || lower == "x-auth-token") {
      // Name and value are copied out before the erase destroys the entry; erase returns the next
      // position, so no header is skipped.
      key_header.emplace(it.key(), it.value().get<std::string>());
      it = headers.erase(it);
    } else {
      ++it;
    }
  }
  if (key_header) settings["auth"] = {{"kind", "api_key"}, {"key_name", key_header->first}, {"token", key_header->second}};

  // Keys written into the address move to the step's query, where they are kept as secrets
  // (the address is stored as it is); the request sends them all the same.
  const std::string url = settings["url"].get<std::string>();
  if (url.find('?') != std::string::npos) {
    auto [base, params] = split_address(url);
    Params kept;
    Json query = Json::object();
    for (auto& [name, value] : params) {
      if (is_secret_param_name(name)) {
        query[name] = value;
      } else {
        kept.emplace_back(name, value);
      }
    }
    // Without a secret parameter the address stays exactly as pasted and is not rebuilt.
    if (!query.empty()) {
      // The rebuilt address has no fragment, so it is put back from the original text.
      const std::size_t hash = url.find('#');
      settings["url"] = with_params(base, kept) + (hash == std::string::npos ? "" : url.substr(hash));
      // A lone key with no other login is the step's login: it then goes on to next pages of
      // the same site and to no other site.
      if (query.size() == 1 && settings["auth"]["kind"] == "none") {
        settings["auth"] = {{"kind", "api_key"}, {"key_in", "query"}, {"key_name", query.begin().key()},
                            {"token", query.begin().value()}};
      } else {
        settings["query"] = query;
      }
    }
  }
  return settings;
}

}  // namespace vt::dataprep::web
