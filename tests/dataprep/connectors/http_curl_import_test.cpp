// A pasted curl command read into a web API step's settings, credentials moved where the store
// keeps them as secrets; and the shell word splitting it rests on.
#include <gtest/gtest.h>

#include "common/json_io.hpp"
#include "dataprep/connectors/http_curl_import.hpp"

namespace vt::dataprep {
namespace {

Json parse(const std::string& text) { return json_io::parse(text).value(); }

struct CurlCase {
  const char* command;
  const char* settings;  // the members that differ from the defaults
};

TEST(CurlImport, CommandLinesBecomeRequestSettingsWithTheSecretsMoved) {
  const CurlCase cases[] = {
      {R"(curl -X POST 'https://api.example.com/v1/items' -H 'Content-Type: application/json' --data '{"a": 1}')",
       R"({"url": "https://api.example.com/v1/items", "request_type": "POST",
           "headers": {"Content-Type": "application/json"}, "body": "{\"a\": 1}", "body_format": "json"})"},
      {"curl https://h/x -d a=1", R"({"url": "https://h/x", "request_type": "POST", "body": "a=1", "body_format": "form"})"},
      {"curl -X PUT https://h/x -d '[1]'", R"({"url": "https://h/x", "request_type": "PUT", "body": "[1]", "body_format": "json"})"},
      {"curl -d x https://h/x -X put", R"({"url": "https://h/x", "request_type": "PUT", "body": "x", "body_format": "form"})"},
      {"curl --json '{}' https://h/j", R"({"url": "https://h/j", "request_type": "POST", "body": "{}", "body_format": "json"})"},
      {R"(curl -H "Authorization: Bearer tok en" https://h/x)",
       R"({"url": "https://h/x", "auth": {"kind": "bearer", "token": "tok en"}})"},
      {"curl -u ann:p:w https://h/x", R"({"url": "https://h/x", "auth": {"kind": "basic", "username": "ann", "password": "p:w"}})"},
      {"curl -u ann https://h/x", R"({"url": "https://h/x", "auth": {"kind": "basic", "username": "ann", "password": ""}})"},
      {"curl -H 'authorization: Basic YW5uOnB3' https://h/x",
       R"({"url": "https://h/x", "auth": {"kind": "basic", "username": "ann", "password": "pw"}})"},
      {"curl -H 'Authorization: Basic !!notbase64' https://h/x",
       R"({"url": "https://h/x", "auth": {"kind": "header", "header": "Authorization", "value": "Basic !!notbase64"}})"},
      {"curl -H 'Authorization: Token abc' https://h/x",
       R"({"url": "https://h/x", "auth": {"kind": "header", "header": "Authorization", "value": "Token abc"}})"},
      {"curl -H 'X-API-Key: k1' https://h/x", R"({"url": "https://h/x", "auth": {"kind": "api_key", "key_name": "X-API-Key", "token": "k1"}})"},
      {"curl -H 'Authorization: Bearer b' -H 'x-api-key: k2' https://h/x",
       R"({"url": "https://h/x", "auth": {"kind": "api_key", "key_name": "x-api-key", "token": "k2"}})"},
      {"curl -H 'Cookie: sid=1' -H 'Private-Token: pt' -H 'Accept: text/csv' 'https://h/x?q=shoes&api_key=K9&page=2'",
       R"({"url": "https://h/x?q=shoes&page=2", "headers": {"Cookie": "sid=1", "Private-Token": "pt", "Accept": "text/csv"},
           "auth": {"kind": "api_key", "key_in": "query", "key_name": "api_key", "token": "K9"}})"},
      {"curl -H 'Authorization: Bearer b' 'https://h/x?access_token=T&sig=S&q=1#f'",
       R"({"url": "https://h/x?q=1#f", "auth": {"kind": "bearer", "token": "b"}, "query": {"access_token": "T", "sig": "S"}})"},
      {"curl -k -L --compressed -s https://h/x", R"({"url": "https://h/x", "verify_ssl": false, "follow_redirects": true})"},
      {"curl --fail https://h/x", R"({})"},
      {"curl --url https://h/x", R"({})"},
      {"curl -H 'A: 1' -H 'A: 2' \\\n  -H 'B:x'\\\n https://h/multi", R"({"url": "https://h/multi", "headers": {"A": "2", "B": "x"}})"},
      {"CURL \"https://h/q?a=1\"", R"({"url": "https://h/q?a=1"})"},
      {"curl -H \"X: a b\" 'https://h/x", R"({"url": "https://h/x", "headers": {"\"X": ""}})"},
      {"curl $'https://h/a\\tb' -H \"X: a\\\"b\\$c\\d\"", R"({"url": "https://h/a\tb", "headers": {"X": "a\"b$c\\d"}})"},
      {"curl https://h/$(touch /tmp/x)`id` $HOME", R"({"url": "$HOME"})"},
  };
  const Json defaults = parse(R"({"url": "", "request_type": "GET", "headers": {}, "body": "", "body_format": "none",
                                  "auth": {"kind": "none"}})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Json expected = defaults;
    expected.update(parse(c.settings));
    const auto settings = web::parse_curl(c.command);
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, expected);
  }
  EXPECT_FALSE(web::parse_curl("wget https://h/x"));
  EXPECT_FALSE(web::parse_curl("   "));
}

TEST(CurlImport, ShellWordsFollowPosixQuotingAndExpandNothing) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"a  'b c'  \"d 'e'\"", {"a", "b c", "d 'e'"}},
      {"x\\ y 'it'\\''s' \"\"", {"x y", "it's", ""}},
      {"\"a\\nb\" 'a\\nb'", {"a\\nb", "a\\nb"}},
      {"$HOME ~ *.txt $(ls)", {"$HOME", "~", "*.txt", "$(ls)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(web::shell_words(c.line).value(), c.words) << c.line;
  EXPECT_FALSE(web::shell_words("a 'b"));
  EXPECT_FALSE(web::shell_words("a \"b"));
}

}  // namespace
}  // namespace vt::dataprep
