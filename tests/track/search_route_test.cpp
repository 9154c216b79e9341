// Topic search through the real program: every public service is a fake on the loopback
// address answering its documented shape, its errors and its rate limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "common/json.hpp"
#include "common/json_io.hpp"
#include "common/url.hpp"
#include "support/fake_http_server.hpp"
#include "support/network_sandbox.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using test::FakeRequest;

// The value has to be distinctive: the code-mode test searches the program's stdout and stderr for
// this exact text, and expects it once behind "Bearer " in a header.
constexpr const char* kToken = "gh-dummy-token-for-tests";
constexpr const char* kSearch = "/qvl/local/track/search";

// One fake per service, all on one server: each service's base is its own path prefix.
const std::map<std::string, std::string> kServicePaths = {
    {"openalex", "/openalex/works"},
    {"europepmc", "/europepmc/europepmc/webservices/rest/search"},
    {"arxiv", "/arxiv/api/query"},
    {"hn", "/hn/api/v1/search"},
    {"lemmy", "/lemmy/api/v3/search"},
    {"zenodo", "/zenodo/api/records"},
    {"dataverse", "/dataverse/api/search"},
    {"hfdata", "/hf/api/datasets"},
    {"github", "/github/search/repositories"},
    {"hfspaces", "/hf/api/spaces"},
};

// Builds one work whose id, title, landing page and PDF link all carry the tag, so two works with
// different tags share no address. An empty doi becomes JSON null, not an empty string. The
// abstract comes as an inverted index, word to positions: "Long" at 0 and "abstract" at 1 have to
// be put back together as "Long abstract", which the merge test reads from the stage.
std::string openalex_work(const std::string& tag, const std::string& doi = "") {
  return R"({"id": "https://openalex.org/W)" + tag + R"(", "doi": )" +
         (doi.empty() ? "null" : "\"" + doi + "\"") + R"(, "title": "OpenAlex paper )" + tag +
         R"(", "publication_year": 2021, "primary_location": {"landing_page_url": "https://j.example/)" +
         tag + R"("}, "best_oa_location": {"pdf_url": "https://j.example/)" + tag +
         R"(.pdf"}, "authorships": [{"author": {"display_name": "Ann"}}], "cited_by_count": 3,
         "abstract_inverted_index": {"Long": [0], "abstract": [1]}})";
}

// Wraps ready-made works in the list shape of the service. The separator goes in front of every
// work but the first, so one work needs no comma and an empty list still gives valid JSON.
std::string openalex_answer(const std::vector<std::string>& works) {
  std::string joined;
  for (const std::string& w : works) joined += (joined.empty() ? "" : ", ") + w;
  return "{\"results\": [" + joined + "]}";
}

// The DOI is bare and partly in capitals on purpose. The shared-paper test gives OpenAlex the same
// DOI as a full link, so the two match only once the link prefix and the letter case are set
// aside.
const char* kEuropePmc = R"({"resultList": {"result": [{"id": "1", "source": "MED",
  "title": "Europe <i>PMC</i> paper", "pubYear": "2020", "authorString": "Bo B",
  "abstractText": "Abstract", "citedByCount": 2, "doi": "10.1/SAME"}]}})";
// The id is an http link to the abstract page and there is no PDF link. The answer is expected to
// carry the https form and a PDF address made from it: /abs/1 becomes /pdf/1.
const char* kArxiv = R"(<feed xmlns="http://www.w3.org/2005/Atom"><entry>
  <id>http://arxiv.org/abs/1</id><published>2024-01-02T00:00:00Z</published>
  <title>arXiv paper</title><summary>S</summary><author><name>Cy</name></author></entry></feed>)";
// With a null url the story has no link of its own, so the program must build one from the items
// base and objectID 7.
const char* kHn = R"({"hits": [{"objectID": "7", "title": "HN story", "url": null, "points": 5,
  "created_at": "2024-05-01T10:00:00.000Z"}]})";
const char* kLemmy = R"({"posts": [{"post": {"ap_id": "https://lemmy.example/post/1",
  "name": "Lemmy post", "published": "2024-02-03T00:00:00", "body": "Body"}}]})";
const char* kZenodo = R"({"hits": {"hits": [{"id": 5, "links": {"html": "https://zenodo.example/records/5"},
  "metadata": {"title": "Zenodo data", "publication_date": "2023-01-01", "description": "D",
  "license": {"id": "cc0-1.0"}}, "files": [{"key": "a.csv", "size": 10, "links": {"self": "https://z/a.csv"}}]}]}})";
const char* kDataverse = R"({"data": {"items": [{"url": "https://dv.example/1", "name": "Dataverse data",
  "published_at": "2022-01-01T00:00:00Z", "description": "D"}]}})";
// The second entry has "auto" for gated, a string where the first has the boolean false, and it
// must not show up in any result. The first has no title either; "org/hf-data" is expected to be
// listed as "hf data".
const char* kHfData = R"([{"id": "org/hf-data", "lastModified": "2024-01-01T00:00:00Z",
  "description": "D", "gated": false}, {"id": "org/closed", "gated": "auto"}])";
// The less starred repository comes first so that sorting is visible: all mode keeps this order,
// while code mode must turn it round. The licences cover a lower-case id, expected back as "MIT",
// and null, expected back as an empty string.
const char* kGithub = R"({"items": [
  {"full_name": "o/few", "html_url": "https://github.example/o/few", "pushed_at": "2024-01-01T00:00:00Z",
   "language": "C++", "description": "Few stars", "stargazers_count": 2, "license": {"spdx_id": "mit"}},
  {"full_name": "o/many", "html_url": "https://github.example/o/many", "pushed_at": "2024-01-01T00:00:00Z",
   "language": "Go", "description": "Many stars", "stargazers_count": 90, "license": null}]})";
// The 500 likes are more than the 90 stars of the top repository, yet code mode must still list
// the Space last. Ranking the two services by one common number would break that.
const char* kSpaces = R"([{"id": "u/app", "likes": 500, "sdk": "gradio",
  "lastModified": "2024-01-01T00:00:00Z", "private": false}])";

// Googletest builds a new fixture for each test, so every test has its own home folder, fakes and
// program, and no search count or staged file carries over. SetUp registers a good reply for each
// service but does not start the program. A test first replaces the replies it wants different,
// then calls start(), and only then search().
class SearchRoute : public testing::Test {
 protected:
  void SetUp() override {
    // Skips only when the process has left the host network without the sandbox being active. On
    // the plain host network the tests run, since the fakes need no more than the loopback
    // address.
    if (test::sandbox::left_host_network() && !test::sandbox::active())
      GTEST_SKIP() << test::sandbox::skip_reason();
    // This default work has no DOI, so it can't be taken for the same paper as the Europe PMC one.
    // The test about shared papers replaces it.
    services_.on("GET", kServicePaths.at("openalex"), FakeReply::json(openalex_answer({openalex_work("1")})));
    services_.on("GET", kServicePaths.at("europepmc"), FakeReply::json(kEuropePmc));
    services_.on("GET", kServicePaths.at("arxiv"), FakeReply::typed(200, kArxiv, "application/atom+xml"));
    services_.on("GET", kServicePaths.at("hn"), FakeReply::json(kHn));
    services_.on("GET", kServicePaths.at("lemmy"), FakeReply::json(kLemmy));
    services_.on("GET", kServicePaths.at("zenodo"), FakeReply::json(kZenodo));
    services_.on("GET", kServicePaths.at("dataverse"), FakeReply::json(kDataverse));
    services_.on("GET", kServicePaths.at("hfdata"), FakeReply::json(kHfData));
    services_.on("GET", kServicePaths.at("github"), FakeReply::json(kGithub));
    services_.on("GET", kServicePaths.at("hfspaces"), FakeReply::json(kSpaces));
  }

  // Starts the program with every service base pointing at the fakes.
  void start(const std::string& github_base = "") {
    // The program adds the service's own path to each base, so base plus path must give the entry
    // in kServicePaths. Europe PMC's own path begins with /europepmc too, which is why that name
    // appears twice there. Datasets and Spaces share the /hf base and differ only in what follows.
    const std::string base = services_.base_url();
    test::ServerOptions options;
    options.home = home_.path() / "home";
    options.env = {
        {"TRACK_OPENALEX_URL", base + "/openalex"},   {"TRACK_EUROPEPMC_URL", base + "/europepmc"},
        {"TRACK_EUROPEPMC_PAGES_URL", "https://pmc.example"}, {"TRACK_ARXIV_URL", base + "/arxiv"},
        {"TRACK_HN_URL", base + "/hn"},               {"TRACK_HN_ITEMS_URL", "https://hn.example"},
        {"TRACK_LEMMY_URL", base + "/lemmy"},         {"TRACK_ZENODO_URL", base + "/zenodo"},
        {"TRACK_DATAVERSE_URL", base + "/dataverse"}, {"TRACK_HF_URL", base + "/hf"},
        {"TRACK_GITHUB_URL", github_base.empty() ? base + "/github" : github_base},
        {"TRACK_DOI_URL", "https://doi.example"},     {"TRACK_MAILTO", "team@veltrada.example"},
        {"TRACK_INFO_URL", "https://veltrada.example/collector"}, {"GITHUB_TOKEN", kToken},
    };
    // Until this line server_ is null, and search() reads the port and token through it, so
    // start() has to come first.
    server_ = std::make_unique<test::ServerProcess>(options);
  }

  // Sends one search as a client would and returns the status with the parsed body. Without
  // with_token the X-VT-Token header is left out altogether, which is how the 403 case is made.
  std::pair<int, Json> search(const Json& body, bool with_token = true) {
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
    if (with_token) headers.emplace_back("X-VT-Token", server_->token());
    const test::RawResponse r =
        test::http_request(server_->port(), "POST", kSearch, headers, body.dump(), 120);
    // A body that isn't JSON turns into a null value, so the status still reaches the test and can
    // be checked.
    std::optional<Json> parsed = json_io::parse(r.body);
    return {r.status, parsed.value_or(Json())};
  }

  // Picks the recorded requests for one service by exact path, in the order they were recorded.
  // The name is looked up with at(), so a misspelt service throws as soon as there is a request to
  // compare, and doesn't pass for one that was never asked.
  std::vector<FakeRequest> asked(const std::string& service) const {
    std::vector<FakeRequest> found;
    for (const FakeRequest& r : services_.requests())
      if (r.path == kServicePaths.at(service)) found.push_back(r);
    return found;
  }

  // Turns the query into a map so that tests can compare it whole: the order of parameters doesn't
  // matter, but a missing or extra one fails. A repeated name keeps its last value.
  static std::map<std::string, std::string> params(const FakeRequest& r) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : url::query_pairs(r.query)) out[k] = v;
    return out;
  }

  // "local" is the account, the same word as in the request path and in the staged file's account
  // field.
  fs::path stage_folder() const { return home_.path() / "home" / ".track_stage" / "local"; }

  // Members are destroyed in reverse order, so the program goes first, then the fakes, then the
  // home folder. Declaring server_ earlier would leave it running while its services and files
  // disappear.
  test::TempDir home_;
  test::FakeHttpServer services_;
  std::unique_ptr<test::ServerProcess> server_;
};

// Reduces an answer to its titles in order, so one comparison covers which items were kept, how
// many there are and how they are sorted.
std::vector<std::string> titles(const Json& answer) {
  std::vector<std::string> out;
  for (const Json& item : answer["items"]) out.push_back(item["title"]);
  return out;
}

TEST_F(SearchRoute, AllModeMergesEverySourceByPositionAndStagesTheFullItems) {
  // A second work gives OpenAlex an item at position 1, as GitHub already has. Without it the
  // second round of the merge would hold a single item and its order would go unchecked. This
  // reply takes the place of the one from SetUp.
  services_.on("GET", kServicePaths.at("openalex"),
               FakeReply::json(openalex_answer({openalex_work("1"), openalex_work("2")})));
  start();
  // The query has outer blanks and a newline between its words. It must be cleaned before use,
  // since the answer, the stage and every service request are expected to hold "carbon taxes".
  const auto [status, answer] = search({{"query", "  carbon \n taxes "}, {"mode", "all"}});
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["query"], "carbon taxes");
  EXPECT_EQ(answer["host"], "\"carbon taxes\"");
  // The search id is also the name of the stage file, so the pattern limits it to a q and twelve
  // hex digits.
  EXPECT_TRUE(std::regex_match(answer["search"].get<std::string>(), std::regex("q[0-9a-f]{12}")));
  // Position 0 of each source in merge order, then position 1.
  EXPECT_EQ(titles(answer), (std::vector<std::string>{"OpenAlex paper 1", "arXiv paper", "o/few", "HN story",
                                                      "Lemmy post", "Zenodo data", "hf data",
                                                      "OpenAlex paper 2", "o/many"}));
  // Papers are the two OpenAlex works and the arXiv one, articles the HN story and the Lemmy post,
  // datasets one each from Zenodo and Hugging Face, and repos the two from GitHub: 3 + 2 + 2 + 2 =
  // 9. Kinds without items must still be present as 0.
  EXPECT_EQ(answer["counts"], Json::parse(R"({"paper": 3, "article": 2, "dataset": 2, "repo": 2, "pdf": 0, "page": 0})"));
  for (const Json& item : answer["items"]) {
    SCOPED_TRACE(item["title"].get<std::string>());
    // Only repositories keep their abstract in the answer; for the other kinds the key must be
    // absent, not empty. The full text is looked for in the stage further down.
    EXPECT_EQ(item.contains("abstract"), item["kind"] == "repo");
    // Every item must have a pdf string, empty when there is none, because get<std::string>()
    // throws on a missing or null value.
    EXPECT_EQ(item["free_pdf"], !item["pdf"].get<std::string>().empty());
  }
  EXPECT_EQ(answer["items"][0]["pdf"], "https://j.example/1.pdf");
  EXPECT_EQ(answer["items"][3]["url"], "https://hn.example/item?id=7");
  EXPECT_EQ(answer["items"][2]["abstract"], "Few stars");

  // The stage keeps every field, abstracts included.
  const fs::path stage = stage_folder() / (answer["search"].get<std::string>() + ".json");
  const Json staged = Json::parse(test::read_file(stage));
  EXPECT_EQ(staged["account"], "local");
  EXPECT_EQ(staged["query"], "carbon taxes");
  // The stage must hold the same nine items as the answer. The check is an ASSERT because the next
  // line indexes into the list.
  ASSERT_EQ(staged["items"].size(), 9u);
  EXPECT_EQ(staged["items"][0]["abstract"], "Long abstract");
  EXPECT_TRUE(staged["at"].is_number());

  // Each service was asked once, with its documented request.
  const std::map<std::string, std::map<std::string, std::string>> expected = {
      {"openalex", {{"search", "carbon taxes"}, {"per_page", "25"}, {"filter", "has_abstract:true"},
                    {"mailto", "team@veltrada.example"}}},
      {"arxiv", {{"search_query", "all:carbon taxes"}, {"max_results", "10"}}},
      {"github", {{"q", "carbon taxes archived:false"}, {"sort", "stars"}, {"per_page", "25"}}},
      {"hn", {{"query", "carbon taxes"}, {"tags", "story"}, {"hitsPerPage", "20"}}},
      {"lemmy", {{"q", "carbon taxes"}, {"type_", "Posts"}, {"sort", "TopYear"}, {"limit", "15"}}},
      {"zenodo", {{"q", "carbon taxes"}, {"type", "dataset"}, {"size", "15"}, {"sort", "bestmatch"}}},
      {"hfdata", {{"search", "carbon taxes"}, {"limit", "12"}, {"sort", "downloads"}, {"full", "false"}}},
  };
  for (const auto& [service, query] : expected) {
    SCOPED_TRACE(service);
    const std::vector<FakeRequest> requests = asked(service);
    // Exactly one request is allowed, so a retry or a doubled call fails here. It also guards the
    // requests[0] below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(params(requests[0]), query);
    EXPECT_EQ(requests[0].header("User-Agent"), "VeltradaBot/1.0 (+https://veltrada.example/collector)");
  }
  // All mode leaves these three services out, although their fakes are ready to answer.
  EXPECT_TRUE(asked("europepmc").empty());
  EXPECT_TRUE(asked("dataverse").empty());
  EXPECT_TRUE(asked("hfspaces").empty());
  // The token goes to GitHub only over https; this base is plain http.
  EXPECT_FALSE(asked("github")[0].header("Authorization"));
  EXPECT_EQ(asked("github")[0].header("Accept"), "application/vnd.github+json");
}

// Runs every mode against one program and checks which services were asked and how many results
// each was asked for. An unknown mode must act like papers, and niche asks OpenAlex too, but for 8
// results where papers asks for 25.
TEST_F(SearchRoute, EachModeAsksItsOwnServices) {
  struct Case {
    const char* mode;
    std::map<std::string, std::string> counts;  // service and its result count parameter
  };
  const Case cases[] = {
      {"papers", {{"openalex", "25"}, {"europepmc", "15"}, {"arxiv", "10"}}},
      {"no such mode", {{"openalex", "25"}, {"europepmc", "15"}, {"arxiv", "10"}}},
      {"niche", {{"hn", "20"}, {"lemmy", "15"}, {"openalex", "8"}}},
      {"datasets", {{"zenodo", "15"}, {"dataverse", "15"}, {"hfdata", "12"}}},
      {"code", {{"github", "25"}, {"hfspaces", "10"}}},
  };
  // The services name their result count differently, so the same idea has to be read from
  // per_page, pageSize, limit and others.
  const std::map<std::string, std::string> count_names = {
      {"openalex", "per_page"}, {"europepmc", "pageSize"}, {"arxiv", "max_results"},
      {"hn", "hitsPerPage"},    {"lemmy", "limit"},        {"zenodo", "size"},
      {"dataverse", "per_page"}, {"hfdata", "limit"},       {"github", "per_page"},
      {"hfspaces", "limit"}};
  start();
  // The fakes keep every request since the start, so this marks where the current mode's requests
  // begin. If papers makes three requests, the next mode is read from index 3 on.
  std::size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto [status, answer] = search({{"query", "soil carbon"}, {"mode", c.mode}});
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer["ok"], true);
    const std::vector<FakeRequest> all = services_.requests();
    // Maps each service asked in this round to its count parameter. Comparing the whole map also
    // catches a service that should have stayed quiet, and a request without the parameter shows
    // up as an empty string.
    std::map<std::string, std::string> seen;
    for (std::size_t i = before; i < all.size(); ++i)
      for (const auto& [service, path] : kServicePaths)
        if (all[i].path == path) seen[service] = params(all[i])[count_names.at(service)];
    before = all.size();
    EXPECT_EQ(seen, c.counts);
  }
  // The Europe PMC request in full (the other services are checked by the merge test).
  const FakeRequest pmc = asked("europepmc").at(0);
  EXPECT_EQ(params(pmc), (std::map<std::string, std::string>{
                             {"query", "soil carbon"}, {"format", "json"}, {"resultType", "core"}, {"pageSize", "15"}}));
  EXPECT_EQ(params(asked("dataverse").at(0)), (std::map<std::string, std::string>{
                                                 {"q", "soil carbon"}, {"type", "dataset"}, {"per_page", "15"}}));
  EXPECT_EQ(params(asked("hfspaces").at(0)), (std::map<std::string, std::string>{
                                                {"search", "soil carbon"}, {"limit", "10"}, {"sort", "likes"}}));
}

TEST_F(SearchRoute, PaperSharedByTwoSourcesIsListedOnceFromTheFirst) {
  // The DOI arrives as a link under the configured TRACK_DOI_URL, while Europe PMC sends the bare
  // 10.1/SAME.
  services_.on("GET", kServicePaths.at("openalex"),
               FakeReply::json(openalex_answer({openalex_work("1", "https://doi.example/10.1/SAME")})));
  start();
  // No mode is given, and the papers services are asked. They return three items; the Europe PMC
  // one repeats the DOI of the OpenAlex one, so two remain and the earlier source wins.
  const auto [status, answer] = search({{"query", "trial"}});
  ASSERT_EQ(status, 200);
  EXPECT_EQ(titles(answer), (std::vector<std::string>{"OpenAlex paper 1", "arXiv paper"}));
  EXPECT_EQ(answer["items"][0]["doi"], "https://doi.example/10.1/same");
  EXPECT_EQ(answer["items"][1]["url"], "https://arxiv.org/abs/1");
  EXPECT_EQ(answer["items"][1]["pdf"], "https://arxiv.org/pdf/1");
}

TEST_F(SearchRoute, CodeModeSortsGithubFirstAndSendsTheTokenOnlyOverHttps) {
  // The https fake for GitHub needs the active sandbox, so this test skips where the others could
  // still run on the host network.
  if (!test::sandbox::active()) GTEST_SKIP() << test::sandbox::skip_reason();
  // This server is GitHub alone, so its path has no /github prefix. The shared fakes stay on plain
  // http, which lets one search show both sides of the token rule.
  test::FakeHttpServer github(test::sandbox::place("127.0.0.1", 0, true));
  github.on("GET", "/search/repositories", FakeReply::json(kGithub));
  start(github.base_url());
  const auto [status, answer] = search({{"query", "solver"}, {"mode", "code"}});
  ASSERT_EQ(status, 200) << answer.dump();
  // 90 stars come before 2, the reverse of the order in the fixture, and the Space follows despite
  // its 500 likes.
  EXPECT_EQ(titles(answer), (std::vector<std::string>{"o/many", "o/few", "u/app"}));
  EXPECT_EQ(answer["items"][1]["license"], "MIT");
  EXPECT_EQ(answer["items"][1]["open_license"], true);
  EXPECT_EQ(answer["items"][0]["license"], "");
  EXPECT_EQ(answer["items"][2]["space"], "u/app");
  ASSERT_EQ(github.requests().size(), 1u);
  EXPECT_EQ(github.requests()[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(github.requests()[0].header("Accept"), "application/vnd.github+json");
  // The token never reaches another service, nor the program's log.
  for (const FakeRequest& r : services_.requests()) EXPECT_FALSE(r.header("Authorization"));
  EXPECT_EQ(server_->stderr_text().find(kToken), std::string::npos);
  EXPECT_EQ(server_->stdout_text().find(kToken), std::string::npos);
}

// Each broken service fails in its own way: statuses 500, 429 and 403, Atom cut off in the middle,
// an HTML page and an empty body. The last three come with status 200, so the status alone can't
// tell a usable answer.
TEST_F(SearchRoute, FailingServicesGiveNothingAndTheOthersStillAnswer) {
  services_.on("GET", kServicePaths.at("openalex"), FakeReply::json(R"({"error": "boom"})", 500));
  services_.on("GET", kServicePaths.at("europepmc"),
               FakeReply::json(R"({"message": "Too many requests"})", 429));
  services_.on("GET", kServicePaths.at("arxiv"), FakeReply::typed(200, "<feed><entry>", "application/atom+xml"));
  services_.on("GET", kServicePaths.at("github"),
               FakeReply::json(R"({"message": "API rate limit exceeded"})", 403));
  services_.on("GET", kServicePaths.at("hn"), FakeReply::typed(200, "<html>busy</html>", "text/html"));
  services_.on("GET", kServicePaths.at("zenodo"), FakeReply::typed(200, "", "application/json"));
  start();
  const auto [papers_status, papers] = search({{"query", "carbon taxes"}});
  EXPECT_EQ(papers_status, 200);
  // All three papers services are broken here, yet the status stays 200: finding nothing is told
  // through ok and the error text, not as a server error.
  EXPECT_EQ(papers, Json::parse(R"({"ok": false, "error": "Nothing found. Try fewer or different words."})"));

  const auto [all_status, all] = search({{"query", "carbon taxes"}, {"mode", "all"}});
  ASSERT_EQ(all_status, 200);
  // Of the seven services in all mode five are broken, which leaves Lemmy and the Hugging Face
  // datasets, still in merge order.
  EXPECT_EQ(titles(all), (std::vector<std::string>{"Lemmy post", "hf data"}));
}

TEST_F(SearchRoute, ThirtySearchesAnHourAreAllowed) {
  // Empty objects and a failing arXiv make every search find nothing, which shows that a search is
  // counted for being made and not for its result.
  for (const char* path : {"openalex", "europepmc"})
    services_.on("GET", kServicePaths.at(path), FakeReply::json("{}"));
  services_.on("GET", kServicePaths.at("arxiv"), FakeReply::typed(500, "", "text/plain"));
  start();
  EXPECT_EQ(search({{"query", "x"}}).first, 400);  // refused before it is counted
  EXPECT_EQ(search({{"query", "carbon"}}, false).first, 403);
  for (int i = 0; i < 30; ++i) {
    const auto [status, answer] = search({{"query", "carbon"}});
    ASSERT_EQ(status, 200) << i;
    EXPECT_EQ(answer["ok"], false);  // nothing found still counts
  }
  // This is the 31st counted search. The 400 and the 403 before the loop must not have used up a
  // place, or the loop itself would have met the limit early.
  const auto [status, answer] = search({{"query", "carbon"}});
  EXPECT_EQ(status, 429);
  EXPECT_EQ(answer, Json::parse(R"({"ok": false, "error": "That's a lot of searches for one hour. Try again a little later."})"));
  // The refused search adds no entry, so the file stays at 30. The OpenAlex count below agrees:
  // none of the three refused calls reached a service.
  EXPECT_EQ(json_io::parse(test::read_file(stage_folder() / "srate.json"))->size(), 30u);
  EXPECT_EQ(asked("openalex").size(), 30u);
}

TEST_F(SearchRoute, StageThatCannotBeWrittenAnswersTheTryLaterMessage) {
  // A plain file takes the name of the stage folder, so nothing can be created under it. The
  // services all answer well, which leaves the stage as the only cause of the 500.
  test::write_file(home_.path() / "home" / ".track_stage", "a file where the folder belongs");
  start();
  const auto [status, answer] = search({{"query", "carbon taxes"}});
  EXPECT_EQ(status, 500);
  EXPECT_EQ(answer, Json::parse(R"({"ok": false, "error": "Couldn't search right now. Check your internet."})"));
  EXPECT_NE(server_->stderr_text().find("[track] "), std::string::npos);
}

}  // namespace
}  // namespace vt
