// Reading rows from a scripted web API: pages by every strategy, authentication, retries,
// body formats, failures in the user's words, and credentials kept to the step's own site.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataprep/connectors/http_body.hpp"
#include "dataprep/engine/step_error.hpp"
#include "http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificates.hpp"

namespace vt::dataprep {
namespace {

using test::FakeReply;
using test::FakeRequest;

Json records_of(int from, int to) {
  Json list = Json::array();
  for (int i = from; i < to; ++i) list.push_back({{"id", i}});
  return list;
}

int number(const FakeRequest& request, const std::string& name, int fallback) {
  const auto value = url::query_value(request.query, name);
  return value ? std::stoi(*value) : fallback;
}

struct PageCase {
  const char* name;
  std::function<FakeReply(const FakeRequest&, const std::string& base)> answer;
  const char* pagination;  // JSON
  std::size_t rows;
  std::vector<std::string> targets;  // the requests made, path and query
};

TEST_F(HttpApiTest, EveryPagingStrategyFollowsItsPagesAndStopsByItsRule) {
  const std::vector<PageCase> cases = {
      {"offset, the third page short",
       [](const FakeRequest& r, const std::string&) {
         const int offset = number(r, "offset", 0);
         return FakeReply::json(Json{{"items", records_of(offset, std::min(offset + 100, 250))}}.dump());
       },
       R"({"enabled": true, "strategy": "offset"})", 250,
       {"/p?offset=0&limit=100", "/p?offset=100&limit=100", "/p?offset=200&limit=100"}},
      {"offset stopped by the total",
       [](const FakeRequest& r, const std::string&) {
         const int offset = number(r, "offset", 0);
         return FakeReply::json(Json{{"total", 200}, {"items", records_of(offset, offset + 100)}}.dump());
       },
       R"({"enabled": true, "strategy": "offset", "stop_when": "total", "total_field": "total"})", 200,
       {"/p?offset=0&limit=100", "/p?offset=100&limit=100"}},
      {"page from first_page until has_more is false",
       [](const FakeRequest& r, const std::string&) {
         const int page = number(r, "page", 1);
         return FakeReply::json(Json{{"data", records_of(page * 10, page * 10 + 2)}, {"more_pages", page < 3}}.dump());
       },
       R"({"enabled": true, "strategy": "page", "first_page": 2, "has_more_field": "more_pages", "page_size_param": "per"})",
       4, {"/p?page=2&per=25", "/p?page=3&per=25"}},
      {"page stopped by a short page once page_size is set",
       [](const FakeRequest& r, const std::string&) {
         const int page = number(r, "page", 1);
         return FakeReply::json(records_of(0, page == 1 ? 5 : 3).dump());
       },
       R"({"enabled": true, "strategy": "page", "page_size": 5, "page_size_param": "size"})", 8,
       {"/p?page=1&size=5", "/p?page=2&size=5"}},
      {"cursor until it repeats",
       [](const FakeRequest& r, const std::string&) {
         const std::string cursor = param(r, "after");
         const std::string next = cursor.empty() ? "c1" : "c2";
         return FakeReply::json(Json{{"rows", records_of(0, 2)}, {"meta", {{"next_cursor", next}}}}.dump());
       },
       R"({"enabled": true, "strategy": "cursor", "cursor_param": "after", "next_cursor_field": "meta.next_cursor"})", 6,
       {"/p", "/p?after=c1", "/p?after=c2"}},
      {"auto finds a cursor and sends it as pageToken, until a false cursor",
       [](const FakeRequest& r, const std::string&) {
         const std::string token = param(r, "pageToken");
         return FakeReply::json(
             Json{{"items", records_of(0, 1)}, {"nextPageToken", token.empty() ? Json("t2") : Json(false)}}.dump());
       },
       R"({"enabled": true})", 2, {"/p", "/p?pageToken=t2"}},
      {"auto follows the Link header before the body's next address",
       [](const FakeRequest& r, const std::string& base) {
         const int page = number(r, "n", 1);
         FakeReply reply = FakeReply::json(Json{{"next", base + "/elsewhere"}, {"list", records_of(0, 3)}}.dump());
         if (page < 2) reply.headers.emplace_back("Link", "<" + base + "/p?n=2>; rel=\"next\", <" + base + "/p?n=9>; rel=last");
         return reply;
       },
       R"({"enabled": true, "strategy": "link"})", 6, {"/p", "/p?n=2"}},
      {"next_url by the body's absolute next address; a relative one is not followed",
       [](const FakeRequest& r, const std::string& base) {
         const int page = number(r, "n", 1);
         const Json next = page == 1 ? Json(base + "/p?n=2") : Json("/p?n=3");
         return FakeReply::json(Json{{"results", records_of(0, 2)}, {"next", next}}.dump());
       },
       R"({"enabled": true})", 4, {"/p", "/p?n=2"}},
      {"max_pages ends an endless next link",
       [](const FakeRequest& r, const std::string& base) {
         const int page = number(r, "n", 1);
         FakeReply reply = FakeReply::json(records_of(0, 1).dump());
         reply.headers.emplace_back("Link", "<" + base + "/p?n=" + std::to_string(page + 1) + ">; rel=next");
         return reply;
       },
       R"({"enabled": true, "strategy": "link", "max_pages": 3, "delay_ms": 5})", 3, {"/p", "/p?n=2", "/p?n=3"}},
      {"a 204 ends the loop",
       [](const FakeRequest& r, const std::string&) {
         return number(r, "page", 1) == 1 ? FakeReply::json(records_of(0, 2).dump()) : FakeReply::typed(204, "", "");
       },
       R"({"enabled": true, "strategy": "page"})", 2, {"/p?page=1", "/p?page=2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeHttpServer server;
    const std::string base = server.base_url();
    server.on("GET", "/p", [&](const FakeRequest& r) { return c.answer(r, base); });
    web::Context context;
    std::vector<double> waits;
    context.wait = [&](double s) { waits.push_back(s); };
    const FetchResult result =
        web::fetch_in(context, Json{{"url", base + "/p"}, {"pagination", parse(c.pagination)}}, false, std::nullopt);
    EXPECT_EQ(result.rows.size(), c.rows);
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) targets.push_back(request.target);
    EXPECT_EQ(targets, c.targets);
    EXPECT_EQ(result.note["pages"], c.targets.size());
    EXPECT_EQ(result.note["url"], base + "/p");
    if (std::string(c.name).rfind("max_pages", 0) == 0) EXPECT_EQ(waits, std::vector<double>({0.005, 0.005}));
  }
}

TEST_F(HttpApiTest, APreviewMakesOneRequestAndCutsTheRowsToTheLimit) {
  api_.on("GET", "/p", FakeReply::json(Json{{"items", records_of(0, 300)}, {"next", api("/p?n=2")}}.dump()));
  const FetchResult result = fetch(Json{{"url", api("/p")}, {"pagination", {{"enabled", true}}}}, true, 200);
  EXPECT_EQ(result.rows.size(), 200u);
  EXPECT_EQ(api_.requests().size(), 1u);
}

TEST_F(HttpApiTest, TheRequestCarriesTheStepsMethodQueryHeadersAndBody) {
  api_.on("POST", "/search", FakeReply::json("[]"));
  api_.on("GET", "/list", FakeReply::json("[]"));
  fetch(parse(R"({"url": ")" + api("/search?page=2&page=3&q=a%20b&blank=") + R"(", "method": "post",
      "query": {"q": "x&y"}, "headers": {"accept": "text/csv", "": "skipped", "X-Trace": 7},
      "body": {"k": [1, 2]}})"));
  fetch(Json{{"url", api("/list?page=2")}, {"body", "{\"not\": \"sent\"}"}, {"query", {{"page", 9}}}});
  const auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].query, "page=3&q=x%26y&blank=");
  EXPECT_EQ(requests[0].header("Accept").value_or(""), "text/csv");
  EXPECT_EQ(requests[0].header("User-Agent").value_or(""), "Veltrada-desktop/1.0");
  EXPECT_EQ(requests[0].header("X-Trace").value_or(""), "7");
  EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(requests[0].body, R"({"k":[1,2]})");
  EXPECT_EQ(requests[1].query, "page=9");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[1].header("Accept").value_or(""), "application/json, text/csv, application/xml;q=0.9, */*;q=0.8");
}

TEST_F(HttpApiTest, AFormBodyIsSplitLiterallyAndEncodedAgain) {
  api_.on("POST", "/f", FakeReply::json("[]"));
  fetch(Json{{"url", api("/f")}, {"method", "POST"}, {"body", "a=1 2&flag&b=x%41=y"}, {"body_format", "form"}});
  EXPECT_EQ(api_.requests().at(0).body, "a=1%202&b=x%2541%3Dy");
  EXPECT_EQ(api_.requests().at(0).header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
}

TEST_F(HttpApiTest, EveryAuthenticationKindReachesTheServer) {
  api_.on("POST", "/token", [](const FakeRequest& r) {
    const bool by_body = r.body.find("client_id=app&client_secret=s3cret-value") != std::string::npos;
    const bool by_basic = r.header("Authorization").value_or("") == "Basic YXBwOnMzY3JldC12YWx1ZQ==";
    if (!by_body && !by_basic) return FakeReply::json(R"({"error": "invalid_client"})", 401);
    if (r.body.find("grant_type=client_credentials") == std::string::npos) return FakeReply::json("{}", 400);
    return FakeReply::json(R"({"access_token": "tok-from-oauth", "token_type": "bearer"})");
  });
  api_.on("GET", "/me", FakeReply::json(R"({"ok": true})"));
  const std::string token_url = api("/token");
  struct Case {
    const char* auth;
    const char* header;
    const char* value;
  } cases[] = {
      {R"({"kind": "bearer", "token": "abc123456"})", "Authorization", "Bearer abc123456"},
      {R"({"type": "Bearer", "token": "abc123456", "prefix": "Token"})", "Authorization", "Token abc123456"},
      {R"({"kind": "basic", "username": "ann", "password": "pässword"})", "Authorization", "Basic YW5uOnDDpHNzd29yZA=="},
      {R"({"kind": "header", "header": "X-Custom", "value": "v-1", "prefix": "K"})", "X-Custom", "K v-1"},
      {R"({"kind": "api_key", "token": "key-9"})", "X-API-Key", "key-9"},
      {R"({"kind": "apikey", "header": "Api-Token", "value": "key-9"})", "Api-Token", "key-9"},
      {R"({"kind": "oauth2", "token_url": "TOKEN", "client_id": "app", "client_secret": "s3cret-value"})",
       "Authorization", "Bearer tok-from-oauth"},
      {R"({"kind": "oauth2_client_credentials", "token_url": "TOKEN", "client_auth": "basic", "client_id": "app",
           "client_secret": "s3cret-value", "scope": "read"})",
       "Authorization", "Bearer tok-from-oauth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.auth);
    std::string auth = c.auth;
    if (const auto at = auth.find("TOKEN"); at != std::string::npos) auth.replace(at, 5, token_url);
    const std::size_t before = api_.requests().size();
    fetch(Json{{"url", api("/me")}, {"auth", parse(auth)}});
    const auto requests = api_.requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests.back().header(c.header).value_or("(none)"), c.value);
  }
  fetch(Json{{"url", api("/me")}, {"auth", {{"kind", "key"}, {"key_in", "query"}, {"key_name", "api_key"}, {"token", "q-key"}}}});
  EXPECT_EQ(api_.requests().back().query, "api_key=q-key");
  // The token is asked once per fetch, not per page.
  EXPECT_EQ(api_.count("/token"), 2u);
}

TEST_F(HttpApiTest, AuthenticationMistakesHaveTheirSentences) {
  api_.on("POST", "/bad-token", FakeReply::json(R"({"error": "nope"})", 401));
  api_.on("POST", "/no-token", FakeReply::json(R"({"token_type": "bearer"})"));
  const std::string url = api("/me");
  struct Case {
    Json auth;
    std::string error;
  } cases[] = {
      {{{"kind", "bearer"}}, "Paste the bearer token."},
      {{{"kind", "oauth2"}}, "OAuth2 needs the token URL."},
      {{{"kind", "oauth2"}, {"token_url", api("/bad-token")}}, "The token request failed (401). Check the client id and secret."},
      {{{"kind", "oauth2"}, {"token_url", api("/no-token")}}, "The token response had no access_token."},
      {{{"kind", "Kerberos"}}, "Unknown auth kind 'kerberos'."},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch_error(Json{{"url", url}, {"auth", c.auth}}), c.error) << c.auth.dump();
}

TEST_F(HttpApiTest, ServerTroubleIsRetriedWithBackoffOrRetryAfterAndEndsInTheAnsweredSentence) {
  api_.on("GET", "/busy", FakeReply::typed(503, "<html>\n  <body>  Down   for maintenance </body></html>", "text/html"));
  FakeReply later = FakeReply::json("{}", 429);
  later.headers.emplace_back("Retry-After", "120");
  api_.on("GET", "/later", later);
  api_.on("GET", "/locked", FakeReply::json(R"({"error": "who are you"})", 401));
  EXPECT_EQ(fetch_error(Json{{"url", api("/busy")}, {"retry", 3}}),
            api("/busy") + " answered 503 It said: <html> <body> Down for maintenance </body></html>");
  EXPECT_EQ(api_.count("/busy"), 4u);
  EXPECT_EQ(waits_, std::vector<double>({2, 4, 8}));
  waits_.clear();
  EXPECT_EQ(fetch_error(Json{{"url", api("/later")}, {"retry", "2"}, {"retry_wait_seconds", 0.5}}),
            api("/later") + " answered 429 It said: {}");
  EXPECT_EQ(waits_, std::vector<double>({60, 60}));
  EXPECT_EQ(fetch_error(Json{{"url", api("/locked")}, {"retry", 5}}),
            api("/locked") + " refused the request (401). Check the login or key under Auth. It said: {\"error\": \"who are you\"}");
  EXPECT_EQ(api_.count("/locked"), 1u);
  EXPECT_EQ(fetch_error(Json{{"url", api("/missing?key=1")}}), "Nothing at " + api("/missing") + " (404). Check the address.");
  api_.on("GET", "/teapot", FakeReply::typed(418, "", "text/plain"));
  EXPECT_EQ(fetch_error(Json{{"url", api("/teapot")}, {"retry", "none"}}), api("/teapot") + " answered 418.");
}

TEST_F(HttpApiTest, ARetriedRequestThatRecoversGivesItsRows) {
  int calls = 0;
  api_.on("GET", "/flaky", [&](const FakeRequest&) {
    return ++calls < 3 ? FakeReply::json("{}", 500) : FakeReply::json(R"([{"a": 1}])");
  });
  const FetchResult result = fetch(Json{{"url", api("/flaky")}, {"retry", 5}, {"retry_wait_seconds", 1}});
  EXPECT_EQ(result.rows, std::vector<Json>({Json{{"a", 1}}}));
  EXPECT_EQ(waits_, std::vector<double>({1, 2}));
}

TEST_F(HttpApiTest, ConnectionFailuresSlowAnswersAndCutBodiesAreTold) {
  const int dead = test::FakeHttpServer().port();  // closed again at once
  EXPECT_EQ(fetch_error(Json{{"url", "http://127.0.0.1:" + std::to_string(dead) + "/x?k=1"}, {"retry", 1}}),
            "Could not connect to http://127.0.0.1:" + std::to_string(dead) + "/x. Check the address and your internet.");
  EXPECT_EQ(waits_, std::vector<double>({2}));
  // libcurl looks at an idle transfer about once a second, and later on a loaded machine: the
  // answer comes well after the time-out so that a late look still sees it passed.
  FakeReply slow = FakeReply::json("[]");
  slow.delay = std::chrono::milliseconds(4000);
  api_.on("GET", "/slow", slow);
  EXPECT_EQ(fetch_error(Json{{"url", api("/slow")}, {"timeout_seconds", 1.5}}),
            api("/slow") + " did not answer within 1 seconds. Raise the timeout under More options.");
  // A slow but steady answer is read to its end: the time-out bounds each wait, not the whole.
  api_.on("GET", "/steady", test::stream_reply({"[{\"a\": 1},", " {\"a\": 2},", " {\"a\": 3}]"}, "application/json",
                                              {0, std::chrono::milliseconds(700), {}}));
  EXPECT_EQ(fetch(Json{{"url", api("/steady")}, {"timeout_seconds", 1}}).rows.size(), 3u);
  FakeReply cut = FakeReply::json(R"([{"a": 1}, {"a": 2}])");
  cut.cut = true;
  api_.on("GET", "/cut", cut);
  EXPECT_THROW(
      {
        try {
          fetch(Json{{"url", api("/cut")}});
        } catch (const StepError&) {
          FAIL() << "a broken transfer is the client's failure, not a step error";
        }
      },
      std::runtime_error);
}

TEST_F(HttpApiTest, ASlowNextPageOnAKeptConnectionStillTimesOut) {
  // The first page leaves the connection open, so the second request reuses it and makes no
  // new connection: its wait is bounded all the same.
  api_.on("GET", "/kept", [this](const FakeRequest& r) {
    FakeReply reply = FakeReply::json(Json{{"items", records_of(0, 2)}, {"next", api("/kept?n=2")}}.dump());
    reply.keep_open = true;
    if (number(r, "n", 1) == 2) reply.delay = std::chrono::milliseconds(4000);
    return reply;
  });
  EXPECT_EQ(fetch_error(Json{{"url", api("/kept")}, {"timeout_seconds", 1}, {"pagination", {{"enabled", true}}}}),
            api("/kept") + " did not answer within 1 seconds. Raise the timeout under More options.");
  EXPECT_EQ(api_.count("/kept"), 2u);
}

TEST_F(HttpApiTest, AnUncheckableCertificateFailsAtOnceUnlessCheckingIsOff) {
  test::TempDir folder("vt-http-tls");
  std::string why;
  const auto certificates = test::make_test_certificates(folder.path(), &why);
  ASSERT_TRUE(certificates) << why;
  test::FakeHttpServer site(test::FakeServerPlace{"127.0.0.1", 0, certificates->certificate, certificates->key});
  site.on("GET", "/t", FakeReply::json(R"([{"a": 1}])"));
  const std::string url = "https://127.0.0.1:" + std::to_string(site.port()) + "/t";
  const std::string error = fetch_error(Json{{"url", url}, {"retry", 3}});
  EXPECT_EQ(error.rfind("The site's certificate could not be checked. Turn off 'Check certificate' under More options "
                        "if you trust it. (",
                        0),
            0u)
      << error;
  EXPECT_TRUE(waits_.empty());
  EXPECT_EQ(fetch(Json{{"url", url}, {"verify_ssl", false}}).rows.size(), 1u);
}

struct FormatCase {
  const char* name;
  std::string content_type;
  std::string body;
  const char* format;
  Json rows;
};

TEST_F(HttpApiTest, EveryBodyFormatIsReadIntoRows) {
  const std::vector<FormatCase> cases = {
      {"json object with a list of records", "application/json; charset=utf-8", R"({"data": [{"a": 1}], "n": 1})",
       "auto", parse(R"([{"a": 1}])")},
      {"ndjson by content type", "application/x-ndjson", "{\"a\": 1}\n\n {\"a\": 2}\n", "auto",
       parse(R"([{"a": 1}, {"a": 2}])")},
      {"json that is ndjson", "application/json", "{\"a\": 1}\n{\"a\": 2}", "auto", parse(R"([{"a": 1}, {"a": 2}])")},
      {"csv from text/plain", "text/plain", "a,b,c\n1,\"x,y\",3\n4,5\n6,7,8,9\n", "auto",
       parse(R"([{"a": "1", "b": "x,y", "c": "3"}, {"a": "4", "b": "5", "c": null},
                 {"a": "6", "b": "7", "c": "8", "column_4": "9"}])")},
      {"xml by its first character", "", "<r><item id=\"1\"><name>A</name></item><item id=\"2\"><name>B</name></item></r>",
       "auto", parse(R"([{"id": "1", "name": "A"}, {"id": "2", "name": "B"}])")},
      {"xml leaves with attributes and namespaces", "application/xml",
       R"(<f:feed xmlns:f="urn:f"><f:entry><price cur="EUR"> 5 </price><tag>a</tag><tag>b</tag></f:entry></f:feed>)",
       "xml", parse(R"([{"entry": {"price": {"cur": "EUR", "text": "5"}, "tag": ["a", "b"]}}])")},
      {"latin-1 text declared by its charset", "text/csv; charset=ISO-8859-1", "name\nJos\xe9\n", "auto",
       parse(R"([{"name": "José"}])")},
      {"a byte its charset cannot read spoils only itself", "text/csv; charset=Shift_JIS",
       "name\n\x82\xa0\x82\xa2\n\x82\xa4\x81\n", "auto", parse(R"([{"name": "あい"}, {"name": "う�"}])")},
      {"a list of numbers", "application/json", "[1, 2]", "json", parse(R"([{"value": 1}, {"value": 2}])")},
      {"an object of scalars", "application/json", R"({"a": 1, "b": "x"})", "auto", parse(R"([{"a": 1, "b": "x"}])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api_.on("GET", "/body", FakeReply::typed(200, c.body, c.content_type));
    const FetchResult result = fetch(Json{{"url", api("/body")}, {"format", c.format}});
    EXPECT_EQ(Json(result.rows), c.rows);
  }
}

TEST_F(HttpApiTest, BodiesThatAreNotWhatTheyShouldBeAreRefused) {
  api_.on("GET", "/html", FakeReply::typed(200, "\n  It's down\tnow, sorry " + std::string(100, 'x'), "application/json"));
  EXPECT_EQ(fetch_error(Json{{"url", api("/html")}}),
            "The response is not JSON. First characters: 'It\\'s down\\tnow, sorry " + std::string(59, 'x') + "'");
  api_.on("GET", "/any", FakeReply::json("[]"));
  EXPECT_EQ(fetch_error(Json{{"url", api("/any")}, {"format", "YAML"}}), "Unknown response format 'YAML'.");
}

TEST_F(HttpApiTest, XmlWithEntitiesIsRefusedWithoutExpandingOrFetchingAnything) {
  test::FakeHttpServer entity_target;
  entity_target.on("GET", "/secret.txt", FakeReply::typed(200, "SECRET", "text/plain"));
  const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"" +
                               entity_target.base_url() + "/secret.txt\">]><r><a>&x;</a></r>";
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "\">";
  }
  laughs += "]><lolz><a>&lol9;</a></lolz>";
  for (const std::string& body : {external, laughs}) {
    api_.on("GET", "/x.xml", FakeReply::typed(200, body, "application/xml"));
    EXPECT_THROW(fetch(Json{{"url", api("/x.xml")}}), std::runtime_error);
  }
  EXPECT_EQ(entity_target.requests().size(), 0u);
}

TEST_F(HttpApiTest, RecordsAreFoundByPathOrByShape) {
  const Json data = parse(R"({"meta": {"n": 1}, "tags": ["x", "y", "z"], "data": [{"a": 1}, {"a": 2}, {"a": 3}],
      "results": [{"r": 1}, {"r": 2}, {"r": 3}, {"r": 4}, {"r": 5}], "nested": {"items": [{"rows": [{"q": 1}]}]}})");
  struct Case {
    const char* path;
    std::size_t count;
  } cases[] = {{"", 5}, {"$", 1}, {"$.data", 3}, {"nested.items[0].rows", 1}, {"nested.items[3]", 0},
               {"missing.key", 0}, {"meta", 1}, {"tags", 3}};
  for (const auto& c : cases) EXPECT_EQ(web::records(data, c.path).size(), c.count) << c.path;
  // An object whose only list is inside a member object gives that list.
  EXPECT_EQ(web::records(parse(R"({"page": {"items": [{"a": 1}, {"a": 2}]}})"), "").size(), 2u);
  EXPECT_EQ(web::get_path(parse(R"({"a.b": 1, "a": {"b": [5, {"c[x]": 7}]}})"), "a.b[1].c[x]"), Json(7));
}

TEST_F(HttpApiTest, OlderFieldsPageByOffset) {
  api_.on("GET", "/old", [](const FakeRequest& r) {
    const int offset = number(r, "offset", 0);
    return FakeReply::json(Json{{"out", {{"rows", records_of(offset, std::min(offset + 50, 120))}}}}.dump());
  });
  const FetchResult result = fetch(parse(R"({"url": ")" + api("/old") +
                                         R"(", "pagination_mode": "limit", "limit_value": 50, "output_path": {"path": "out.rows"}})"));
  EXPECT_EQ(result.rows.size(), 120u);
  EXPECT_EQ(sent("/old", "limit"), std::vector<std::string>({"50", "50", "50"}));
}

TEST_F(HttpApiTest, CredentialsAndCookiesGoOnlyToTheStepsOwnSite) {
  // The first page sets a cookie and links the next page on another site; the second site
  // redirects back to the first site's third page.
  FakeReply first = FakeReply::json(R"([{"p": 1}])");
  first.headers.emplace_back("Set-Cookie", "sid=cookie-value-1; Path=/");
  first.headers.emplace_back("Link", "<" + other("/page2") + ">; rel=\"next\"");
  api_.on("GET", "/page1", first);
  FakeReply second = FakeReply::json(R"([{"p": 2}])");
  second.headers.emplace_back("Link", "<" + other("/hop") + ">; rel=\"next\"");
  other_.on("GET", "/page2", second);
  other_.on("GET", "/hop", FakeReply::redirect(api("/page3")));
  api_.on("GET", "/page3", FakeReply::json(R"([{"p": 3}])"));
  const Json settings = parse(R"({"url": ")" + api("/page1") + R"(",
      "headers": {"X-Api-Key": "header-key-123", "Private-Token": "private-tok-1", "X-Plain": "p"},
      "auth": {"kind": "api_key", "key_in": "query", "key_name": "key", "token": "query-key-123"},
      "pagination": {"enabled": true, "strategy": "link"}})");
  const FetchResult result = fetch(settings);
  EXPECT_EQ(result.rows.size(), 3u);
  for (const auto& request : other_.requests()) {
    SCOPED_TRACE(request.target);
    EXPECT_FALSE(request.header("X-Api-Key"));
    EXPECT_FALSE(request.header("Private-Token"));
    EXPECT_FALSE(request.header("Cookie"));
    EXPECT_EQ(request.query.find("query-key"), std::string::npos);
    EXPECT_EQ(request.header("X-Plain").value_or(""), "p");
  }
  ASSERT_EQ(other_.requests().size(), 2u);
  const auto back = api_.requests().back();
  EXPECT_EQ(back.path, "/page3");
  EXPECT_EQ(back.header("X-Api-Key").value_or(""), "header-key-123");
  EXPECT_EQ(back.header("Cookie").value_or(""), "sid=cookie-value-1");

  // A redirect away from the step's site carries no login either; with redirects off the
  // answer is the redirect itself.
  api_.on("GET", "/moved", FakeReply::redirect(other("/landing"), 307));
  other_.on("GET", "/landing", FakeReply::json(R"([{"landed": true}])"));
  const Json moved = {{"url", api("/moved")}, {"auth", {{"kind", "bearer"}, {"token", "bearer-token-9"}}}};
  EXPECT_EQ(fetch(moved).rows, std::vector<Json>({Json{{"landed", true}}}));
  EXPECT_FALSE(other_.requests().back().header("Authorization"));
  Json not_followed = moved;
  not_followed["follow_redirects"] = false;
  EXPECT_TRUE(fetch(not_followed).rows.empty());
  EXPECT_EQ(other_.count("/landing"), 1u);
}

TEST_F(HttpApiTest, AQueryKeyIsAddedAgainToNextPagesOfTheSameSite) {
  api_.on("GET", "/k", [this](const FakeRequest& r) {
    if (param(r, "apikey") != "the-key-77") return FakeReply::json("{}", 401);
    const int n = number(r, "n", 1);
    return FakeReply::json(Json{{"items", records_of(0, 2)}, {"next", n < 3 ? Json(api("/k?n=" + std::to_string(n + 1))) : Json()}}.dump());
  });
  const FetchResult result = fetch(parse(R"({"url": ")" + api("/k") + R"(", "pagination": {"enabled": true},
      "auth": {"kind": "api_key", "key_in": "query", "key_name": "apikey", "token": "the-key-77"}})"));
  EXPECT_EQ(result.rows.size(), 6u);
  EXPECT_EQ(sent("/k", "apikey"), std::vector<std::string>({"the-key-77", "the-key-77", "the-key-77"}));
}

TEST_F(HttpApiTest, MessagesAndNotesHoldNoCredentialOrUserInfo) {
  api_.on("GET", "/echo", [](const FakeRequest& r) {
    return FakeReply::json("you sent " + r.header("Authorization").value_or("") + " and " + r.target, 400);
  });
  const std::string with_user = "http://ann:pa55word@127.0.0.1:" + std::to_string(api_.port());
  EXPECT_EQ(fetch_error(Json{{"url", with_user + "/echo"}, {"auth", {{"kind", "bearer"}, {"token", "tok-secret-1"}}}}),
            api("/echo") + " answered 400. It said: you sent Bearer *** and /echo");
  EXPECT_EQ(fetch_error(Json{{"url", with_user + "/echo"},
                             {"auth", {{"kind", "api_key"}, {"key_in", "query"}, {"key_name", "k"}, {"token", "q/key+secret"}}}}),
            api("/echo") + " answered 400. It said: you sent *** and /echo?k=***");
  api_.on("GET", "/ok", FakeReply::json("[]"));
  EXPECT_EQ(fetch(Json{{"url", with_user + "/ok?x=1"}}).note["url"], api("/ok"));
}

TEST_F(HttpApiTest, TheAddressIsTrimmedAndGivenAScheme) {
  EXPECT_EQ(fetch_error(Json{{"url", "   "}}), "Paste the API address.");
  EXPECT_EQ(web::prepare_request(Json{{"url", " example.org/v1/x?a=1#top "}}).base, "https://example.org/v1/x");
  EXPECT_EQ(web::prepare_request(Json{{"url", "HTTP://example.org/x"}}).base, "HTTP://example.org/x");
  api_.on("GET", "/s", FakeReply::json("[]"));
  EXPECT_EQ(fetch(Json{{"url", "  HTTP://127.0.0.1:" + std::to_string(api_.port()) + "/s  "}}).note["pages"], 1);
}

}  // namespace
}  // namespace vt::dataprep
