// How each search service's answer becomes result items.
#include <gtest/gtest.h>

#include <algorithm>

#include "track/search_sources.hpp"
#include "track/track_settings.hpp"

namespace vt::track {
namespace {

// Gives each service base a made-up address. An expected address that starts with one of them was
// built by the mapper from the settings, while others were copied from the service's answer.
class SearchMapping : public testing::Test {
 protected:
  void SetUp() override {
    // Starts from the settings as normally read, so whatever is not replaced here keeps its usual
    // value.
    TrackSettings s = read_settings();
    s.bases.europepmc_pages = "https://pmc.test";
    s.bases.hn_items = "https://hn-items.test";
    s.bases.zenodo = "https://zenodo.test";
    s.bases.huggingface = "https://hf.test";
    s.bases.doi = "https://doi.test";
    install_settings(s);
  }
  // The installed settings outlive a test, so they are read afresh and put back. Otherwise the
  // made-up addresses, and the token set in the last test, would reach the tests that follow.
  void TearDown() override { install_settings(read_settings()); }
};

// The order counts as well as the names, because the list is compared with the first ten keys of
// an item.
const std::vector<std::string> kCommonFields = {"url",    "title", "kind",     "date",  "authors",
                                                "source", "pdf",   "abstract", "cites", "doi"};

void expect_common_fields_first(const Json& item) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : item.items()) keys.push_back(key);
  // This must come before the ten keys are copied, as begin() + 10 would run past the end of a
  // shorter list. A failure here leaves only this helper, and the calling test goes on.
  ASSERT_GE(keys.size(), kCommonFields.size());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 10), kCommonFields);
}

TEST_F(SearchMapping, OpenAlexRebuildsTheAbstractAndPicksTheLandingPage) {
  // The abstract arrives as a map from each word to its positions. "Carbon" stands at 0, "taxes"
  // at 1 and "work" at 2 and 4, while "b" and "a" both claim position 3. The result is "Carbon
  // taxes work a b work", so words that share a position come out in alphabetical order and not in
  // the order of the answer.
  const Json answer = Json::parse(R"({"results": [
    {"id": "https://openalex.org/W1", "doi": "https://doi.org/10.1/ABC", "title": "Carbon taxes",
     "publication_year": 2021,
     "primary_location": {"landing_page_url": "https://journal.example/a"},
     "best_oa_location": {"pdf_url": "https://journal.example/a.pdf"},
     "authorships": [{"author": {"display_name": "Ann"}}, {"author": {}},
                     {"author": {"display_name": "Bo"}}, {"author": {"display_name": "Cy"}},
                     {"author": {"display_name": "Di"}}],
     "cited_by_count": 12,
     "abstract_inverted_index": {"taxes": [1], "Carbon": [0], "work": [2, 4], "b": [3], "a": [3]}},
    {"id": "https://openalex.org/W2", "doi": null, "title": null, "primary_location": null,
     "best_oa_location": null, "abstract_inverted_index": null},
    {"id": "https://openalex.org/W3", "doi": "https://doi.org/10.2/x", "primary_location": {}}
  ]})");
  const Items items = openalex_items(answer);
  ASSERT_EQ(items.size(), 3u);
  expect_common_fields_first(items[0]);
  // At most three authors are kept, and the entry without a name is skipped before counting:
  // otherwise Cy, fourth in the list, would be missing. The DOI is put in lower case, and the year
  // becomes a string.
  EXPECT_EQ(items[0], Json::parse(R"({"url": "https://journal.example/a", "title": "Carbon taxes",
    "kind": "paper", "date": "2021", "authors": "Ann, Bo, Cy", "source": "OpenAlex",
    "pdf": "https://journal.example/a.pdf", "abstract": "Carbon taxes work a b work",
    "cites": 12, "doi": "https://doi.org/10.1/abc"})"));
  // The address falls back step by step. The second result has neither landing page nor DOI and
  // takes its OpenAlex id; the third has both a DOI and an id, and the DOI wins.
  EXPECT_EQ(items[1]["url"], "https://openalex.org/W2");
  EXPECT_EQ(items[1]["title"], "");
  EXPECT_EQ(items[1]["doi"], "");
  EXPECT_EQ(items[2]["url"], "https://doi.org/10.2/x");
}

TEST_F(SearchMapping, EuropePmcKeepsAbstractedResultsAndTheirOpenPdf) {
  // Each link before the last fails one test for a free PDF: the first is open but HTML, the
  // second is a PDF with availability "S". Only the third passes on both style and availability.
  // The result "456" has no abstract and must be dropped.
  const Json answer = Json::parse(R"({"resultList": {"result": [
    {"id": "123", "title": "A <i>new</i> trial", "pubYear": "2020", "authorString": "Ann A, Bo B.",
     "abstractText": "First<br/>second", "citedByCount": 4, "doi": "10.1/ABC",
     "fullTextUrlList": {"fullTextUrl": [
       {"documentStyle": "html", "availabilityCode": "OA", "url": "https://x/html"},
       {"documentStyle": "pdf", "availabilityCode": "S", "url": "https://x/sub.pdf"},
       {"documentStyle": "pdf", "availabilityCode": "F", "url": "https://x/free.pdf"}]}},
    {"id": "456", "title": "No abstract"},
    {"id": "PMC9", "source": "PMC", "title": "Other", "abstractText": "Text"}
  ]}})");
  const Items items = europepmc_items(answer);
  ASSERT_EQ(items.size(), 2u);
  // A result that names no source is filed under MED in its address, while one that does keeps its
  // own, as PMC9 does below.
  EXPECT_EQ(items[0]["url"], "https://pmc.test/article/MED/123");
  EXPECT_EQ(items[0]["title"], "A new trial");
  // The tag between the two words has to leave a space, or the text would read "Firstsecond".
  EXPECT_EQ(items[0]["abstract"], "First second");
  EXPECT_EQ(items[0]["pdf"], "https://x/free.pdf");
  // The service gives a bare DOI, so the mapper puts the configured base in front and lowers the
  // case.
  EXPECT_EQ(items[0]["doi"], "https://doi.test/10.1/abc");
  EXPECT_EQ(items[0]["source"], "Europe PMC (PubMed)");
  EXPECT_EQ(items[0]["cites"], 4);
  EXPECT_EQ(items[1]["url"], "https://pmc.test/article/PMC/PMC9");
  EXPECT_EQ(items[1]["pdf"], "");
  EXPECT_EQ(items[1]["doi"], "");
}

TEST_F(SearchMapping, ArxivReadsAtomEntries) {
  // The sample has a title broken over two lines, a padded summary, one author more than is kept,
  // and an entry from a foreign namespace.
  const std::string atom = R"(<?xml version="1.0"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <entry>
    <id>http://arxiv.org/abs/2401.00001v1</id>
    <published>2024-01-02T00:00:00Z</published>
    <title>Deep
      learning   for taxes</title>
    <summary>  A   summary
    here. </summary>
    <author><name>A One</name></author><author><name>B Two</name></author>
    <author><name>C Three</name></author><author><name>D Four</name></author>
  </entry>
  <other:entry xmlns:other="urn:x"><id>http://x/abs/1</id></other:entry>
</feed>)";
  const Items items = arxiv_items(atom);
  // The second element is also called "entry", but it belongs to "urn:x" and not to Atom, so
  // matching on the local name alone would give two items.
  ASSERT_EQ(items.size(), 1u);
  // Both addresses come from the entry's id: http becomes https, and the PDF address has "pdf" in
  // place of "abs". The version suffix v1 stays in both. Citations are 0 because the entry has
  // none.
  EXPECT_EQ(items[0], Json::parse(R"({"url": "https://arxiv.org/abs/2401.00001v1",
    "title": "Deep learning for taxes", "kind": "paper", "date": "2024", "authors": "A One, B Two, C Three",
    "source": "arXiv", "pdf": "https://arxiv.org/pdf/2401.00001v1", "abstract": "A summary here.",
    "cites": 0, "doi": ""})"));
  // Cut-off XML, text that is no XML and a document that declares an entity all give an empty
  // list, so a bad answer costs only this service's results.
  EXPECT_TRUE(arxiv_items("<feed><entry>").empty());
  EXPECT_TRUE(arxiv_items("{\"not\": \"xml\"}").empty());
  EXPECT_TRUE(arxiv_items("<!DOCTYPE feed [<!ENTITY a \"b\">]><feed/>").empty());
}

TEST_F(SearchMapping, DiscussionPostsNeedATitleAndGetAnAddress) {
  // The second hit has no address of its own and gets the discussion page built from its objectID,
  // with null points read as 0. The third has an address but no title and is left out.
  const Items hits = hn_items(Json::parse(R"({"hits": [
    {"objectID": "1", "title": "Story", "url": "https://blog.example/p", "points": 42,
     "created_at": "2024-05-01T10:00:00.000Z"},
    {"objectID": "2", "title": "Ask HN", "url": null, "points": null},
    {"objectID": "3", "title": null, "url": "https://x"}]})"));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0]["date"], "2024-05-01");
  EXPECT_EQ(hits[0]["cites"], 42);
  EXPECT_EQ(hits[0]["kind"], "article");
  EXPECT_EQ(hits[1]["url"], "https://hn-items.test/item?id=2");
  EXPECT_EQ(hits[1]["cites"], 0);

  const Items posts = lemmy_items(Json::parse(R"({"posts": [
    {"post": {"ap_id": "https://lemmy.test/post/1", "name": "Post", "published": "2024-02-03T04:05:06",
              "body": "Body text"}},
    {"post": {"name": "No address"}}]})"));
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0]["url"], "https://lemmy.test/post/1");
  EXPECT_EQ(posts[0]["date"], "2024-02-03");
  EXPECT_EQ(posts[0]["abstract"], "Body text");
  EXPECT_EQ(posts[1]["url"], "");  // dropped when the lists are merged
}

TEST_F(SearchMapping, DataSetsCarryFilesAndLicences) {
  // The file list starts empty and is filled by the loop below. The second record lacks link,
  // files and licence to show the fallbacks.
  Json zenodo_answer = Json::parse(R"({"hits": {"hits": [
    {"id": 123, "links": {"html": "https://zenodo.test/records/123"},
     "metadata": {"title": "Emissions", "publication_date": "2023-04-05",
                  "description": "<p>Yearly</p>data", "license": {"id": "cc-by-4.0"}},
     "files": []},
    {"id": 7, "metadata": {"title": "No link"}}]}})");
  // Fourteen files, f0.csv to f13.csv, are two more than an item keeps. The sizes grow by 1000, so
  // the last one kept, at index 11, must show 11000 bytes.
  for (int i = 0; i < 14; ++i) {
    const std::string n = std::to_string(i);
    zenodo_answer["hits"]["hits"][0]["files"].push_back(
        {{"key", std::string("f").append(n).append(".csv")}, {"size", 1000 * i},
         {"links", {{"self", std::string("https://zenodo.test/f").append(n)}}}});
  }
  const Items zenodo = zenodo_items(zenodo_answer);
  ASSERT_EQ(zenodo.size(), 2u);
  expect_common_fields_first(zenodo[0]);
  EXPECT_EQ(zenodo[0]["kind"], "dataset");
  // Each tag becomes a space and the ends are not trimmed: the opening tag leaves the leading
  // space, and the closing one separates the two words.
  EXPECT_EQ(zenodo[0]["abstract"], " Yearly data");
  EXPECT_EQ(zenodo[0]["license"], "cc-by-4.0");
  ASSERT_EQ(zenodo[0]["files"].size(), 12u);
  EXPECT_EQ(zenodo[0]["files"][11], Json::parse(R"({"name": "f11.csv", "url": "https://zenodo.test/f11", "bytes": 11000})"));
  // With no link in the record, the address is built from the Zenodo base and the numeric id.
  EXPECT_EQ(zenodo[1]["url"], "https://zenodo.test/records/7");
  // A record without files still gets an empty list, so readers of the item need not test for a
  // missing field.
  EXPECT_EQ(zenodo[1]["files"], Json::array());

  const Items dataverse = dataverse_items(Json::parse(R"({"data": {"items": [
    {"url": "https://dv.test/d1", "name": "Survey", "published_at": "2022-01-02T03:04:05Z",
     "description": "Answers"}]}})"));
  ASSERT_EQ(dataverse.size(), 1u);
  EXPECT_EQ(dataverse[0]["title"], "Survey");
  EXPECT_EQ(dataverse[0]["date"], "2022-01-02");
  EXPECT_EQ(dataverse[0]["source"], "Harvard Dataverse");
  EXPECT_EQ(dataverse[0]["license"], "");

  // Of these six entries only two survive. Any access gate drops a data set, whether "auto" or
  // "manual"; false or no "gated" field at all lets it through. An entry that is no object, or has
  // no id, is passed over without spoiling the rest.
  const Items hf = hfdata_items(Json::parse(R"([
    {"id": "org/my-data_set", "lastModified": "2024-03-04T00:00:00.000Z", "description": "  Rows  ",
     "gated": false},
    {"id": "org/gated", "gated": "auto"},
    {"id": "org/manual", "gated": "manual"},
    {"id": "plain"}, "not an object", {"gated": false}])"));
  ASSERT_EQ(hf.size(), 2u);
  EXPECT_EQ(hf[0]["url"], "https://hf.test/datasets/org/my-data_set");
  // The title is the part of the id after the slash, with "-" and "_" turned into spaces. An id
  // without a slash, such as "plain", is used whole.
  EXPECT_EQ(hf[0]["title"], "my data set");
  EXPECT_EQ(hf[0]["abstract"], "Rows");
  EXPECT_EQ(hf[0]["source"], "Hugging Face");
  EXPECT_EQ(hf[1]["title"], "plain");
}

TEST_F(SearchMapping, GithubLicencesAreShownOnlyWhenReal) {
  struct Case {
    Json license;
    const char* shown;
    bool open;
  };
  // The licence id is put in upper case before it is judged, so "NoAssertion" and "other" are
  // recognised as no licence in whatever case they arrive. GPL-3.0 is a real licence and is shown,
  // but it does not count as open here.
  const Case cases[] = {
      {Json{{"spdx_id", "mit"}}, "MIT", true},
      {Json{{"spdx_id", "Apache-2.0"}}, "APACHE-2.0", true},
      {Json{{"spdx_id", "GPL-3.0"}}, "GPL-3.0", false},
      {Json{{"spdx_id", "NOASSERTION"}}, "", false},
      {Json{{"spdx_id", "NoAssertion"}}, "", false},
      {Json{{"spdx_id", "other"}}, "", false},
      {Json(nullptr), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.license.dump());
    const Json answer = {{"items", {{{"full_name", "o/r"}, {"html_url", "https://github.test/o/r"},
                                     {"pushed_at", "2024-06-07T08:09:10Z"}, {"language", nullptr},
                                     {"description", "Tool"}, {"stargazers_count", 9},
                                     {"license", c.license}}}}};
    const Items items = github_items(answer);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["license"], c.shown);
    EXPECT_EQ(items[0]["open_license"], c.open);
    EXPECT_EQ(items[0]["repo"], "o/r");
    EXPECT_EQ(items[0]["date"], "2024-06-07");
    // The repository's language goes into the authors field, so a null language must give an empty
    // string and not a null.
    EXPECT_EQ(items[0]["authors"], "");
    EXPECT_EQ(items[0]["cites"], 9);
  }
}

TEST_F(SearchMapping, SpacesSkipPrivateOnesAndFallBackToTheCreationDate) {
  // Only an explicit true in "private" drops a space; the third entry lacks the field and stays.
  // It also lacks lastModified, so its date comes from createdAt.
  const Items items = hfspaces_items(Json::parse(R"([
    {"id": "u/app", "likes": 5, "sdk": "gradio", "lastModified": "2024-01-01T00:00:00Z", "private": false},
    {"id": "u/secret", "private": true},
    {"id": "u/old", "createdAt": "2020-02-02T00:00:00Z"}])"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["url"], "https://hf.test/spaces/u/app");
  EXPECT_EQ(items[0]["kind"], "repo");
  EXPECT_EQ(items[0]["authors"], "gradio");
  // This sentence is not in the answer: the mapper supplies it for a space without a description.
  EXPECT_EQ(items[0]["abstract"], "A free app you can run in the browser on Hugging Face.");
  EXPECT_EQ(items[0]["space"], "u/app");
  EXPECT_EQ(items[0]["open_license"], false);
  EXPECT_EQ(items[1]["date"], "2020-02-02");
}

TEST_F(SearchMapping, AnswersOfTheWrongShapeGiveNothing) {
  // The shapes run from plain values to lists and objects whose expected key holds the wrong type.
  // Each one goes to every mapper below, including those it was not written for, and an exception
  // would fail the test just as a stray item would.
  for (const char* text : {"null", "[]", "{}", "\"text\"", "{\"results\": 5}", "{\"hits\": {}}",
                           "{\"items\": [1, 2]}", "{\"resultList\": []}"}) {
    SCOPED_TRACE(text);
    const Json answer = Json::parse(text);
    EXPECT_TRUE(openalex_items(answer).empty());
    EXPECT_TRUE(europepmc_items(answer).empty());
    EXPECT_TRUE(hn_items(answer).empty());
    EXPECT_TRUE(lemmy_items(answer).empty());
    EXPECT_TRUE(zenodo_items(answer).empty());
    EXPECT_TRUE(dataverse_items(answer).empty());
    EXPECT_TRUE(hfdata_items(answer).empty());
    EXPECT_TRUE(hfspaces_items(answer).empty());
  }
}

TEST_F(SearchMapping, GithubTokenGoesOnlyToAnHttpsBase) {
  struct Case {
    const char* base;
    bool sent;
  };
  // The scheme alone decides. Over plain http the token would travel readable, so it is withheld
  // even for an address on this computer, and the upper-case "HTTP" must be treated the same way.
  for (const Case& c : {Case{"https://api.github.test", true}, Case{"http://api.github.test", false},
                        Case{"HTTP://127.0.0.1:9", false}}) {
    SCOPED_TRACE(c.base);
    TrackSettings s = settings();
    s.github_token = "gh-dummy-token";
    s.bases.github = c.base;
    // gh_headers() takes no arguments and reads the installed settings, so the changed copy has to
    // be installed before the call.
    install_settings(s);
    const http::Headers headers = gh_headers();
    // The whole list is searched for the exact pair, so the test does not depend on where the
    // token's header stands.
    const bool sent = std::find(headers.begin(), headers.end(),
                                std::pair<std::string, std::string>{"Authorization", "Bearer gh-dummy-token"}) !=
                      headers.end();
    EXPECT_EQ(sent, c.sent);
    // These two lead the list with or without the token, so withholding it must not shift or
    // remove them.
    EXPECT_EQ(headers[0].first, "User-Agent");
    EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"Accept", "application/vnd.github+json"}));
  }
}

}  // namespace
}  // namespace vt::track
