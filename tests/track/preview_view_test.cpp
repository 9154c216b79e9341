// The preview view in-process: its refusals, the hourly limit, and the items it stages by the
// search results they came from. Addresses on this computer are refused by the fetch rules,
// which stands in here for any page that cannot be fetched.
#include "track/track_preview.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "common/json_io.hpp"
#include "formats/document_fixtures.hpp"
#include "track/item_fetch.hpp"
#include "support/temp_dir.hpp"
#include "track/item_sheets.hpp"
#include "track/track_fixture.hpp"

namespace vt::track {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;

using PreviewView = TrackFixture;

// Reads back what a preview wrote to disk. The stage id in the answer is also the file's name
// without ".json", so a test can compare the stored items with the shorter ones in the answer.
Json staged_items(const fs::path& stage, const std::string& id) {
  return Json::parse(test::read_file(stage / (id + ".json")))["items"];
}

TEST_F(PreviewView, NeedsAtLeastOneItemWithAnAddress) {
  // The bodies are, in turn, no list, an empty list, something that is not a list, and a list in
  // which no entry has a usable address: a number as url, a bare string, and an object with only a
  // title. All of them must end in the same 400, so unusable entries are passed over rather than
  // reported one by one.
  for (const Json& body : {Json::object(), Json{{"items", Json::array()}}, Json{{"items", "x"}},
                           Json{{"items", {{{"url", 5}}, "https://a.example", {{"title", "t"}}}}}}) {
    SCOPED_TRACE(body.dump());
    const ViewAnswer a = track_preview(body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, (Json{{"ok", false}, {"error", "Pick at least one item."}}));
  }
  EXPECT_FALSE(fs::exists(stage() / "rate.json"));  // a refused preview is not counted
}

TEST_F(PreviewView, TheThirteenthPreviewInAnHourIsRefusedAndNotCounted) {
  // The fetch of this address is refused, yet the preview itself answers 200. A preview therefore
  // counts towards the hourly limit even when none of its items could be read.
  const Json body = {{"items", {{{"url", "http://127.0.0.1/a"}, {"title", "A"}}}}};
  for (int i = 0; i < 12; ++i) ASSERT_EQ(track_preview(body).status, 200) << i;
  const ViewAnswer refused = track_preview(body);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body["error"], "That's a lot of collecting for one hour. Try again a little later.");
  // The file holds one entry for each counted preview. Twelve entries after thirteen calls show
  // that the refused call added none, so repeated tries do not lengthen the wait.
  EXPECT_EQ(Json::parse(test::read_file(stage() / "rate.json")).size(), 12u);
}

TEST_F(PreviewView, StagesEachItemAndAnswersItsPreview) {
  Json items = Json::array();
  // Fifty-five items pass the cap of 50. The first title is 300 characters long so that its cut to
  // 200 shows, and the date has a time of day that the preview must drop.
  for (int i = 0; i < 55; ++i)
    items.push_back(Json{{"url", "http://127.0.0.1/" + std::to_string(i)},
                         {"title", i == 0 ? std::string(300, 't') : "T"},
                         {"date", "2024-05-06T10:00:00Z"}});
  const ViewAnswer a = track_preview(Json{{"items", items}, {"query", std::string(400, 'q')}});
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(a.body["items"].size(), 50u);
  // No item could be read, so the texts add nothing and only the fixed 2500 of the estimate is
  // left.
  EXPECT_EQ(a.body["report_tokens"], 2500);
  // The whole object is compared, so a field added to or dropped from the preview fails here. A
  // failed item still carries zero counts and an empty snippet instead of leaving them out.
  EXPECT_EQ(a.body["items"][0],
            (Json{{"url", "http://127.0.0.1/0"}, {"title", std::string(200, 't')}, {"kind", "page"},
                  {"date", "2024-05-06"}, {"ok", false}, {"error", "Not allowed by this site"},
                  {"words", 0}, {"bytes", 0}, {"snippet", ""}}));
  // Index and address agree for 0 to 49, which also shows that the cap keeps the first fifty items
  // and drops 50 to 54.
  for (std::size_t i = 0; i < 50; ++i)  // request order kept
    EXPECT_EQ(a.body["items"][i]["url"], "http://127.0.0.1/" + std::to_string(i));

  const std::string id = a.body["stage"];
  // The letter "s" and twelve more characters make thirteen.
  ASSERT_EQ(id.size(), 13u);
  EXPECT_EQ(id[0], 's');
  const Json stage_file = Json::parse(test::read_file(stage() / (id + ".json")));
  EXPECT_EQ(stage_file["account"], "local");
  // The query of 400 characters is stored under "base", cut to 300.
  EXPECT_EQ(stage_file["base"], std::string(300, 'q'));
  EXPECT_EQ(stage_file["items"].size(), 50u);
  EXPECT_TRUE(stage_file["at"].is_number());
}

// Sets up what a search leaves behind and then asks for a preview of the same addresses. The
// preview finds each stored result by its address, so the request and the stage must both be built
// from results().
class PreviewKnown : public PreviewView {
 protected:
  // A search stage of the topic search with one result of each kind.
  std::string write_search_stage() {
    const std::string id = random_id("q", 12);
    // The zero in "at" does not make this stage too old, because its age is taken from the file's
    // modification time. The test of an expired stage therefore changes that time and not this
    // field.
    write_stage_file(stage(), id, Json{{"account", "local"}, {"query", "q"}, {"items", results()}, {"at", 0}});
    return id;
  }
  static Json results() {
    // The tests use these results by index, so their order matters. The papers and the discussions
    // come in pairs, one with an abstract and one without, and the PDF addresses are ones that the
    // fetch rules refuse.
    return Json::array({
        {{"url", "https://github.example/o/r"}, {"title", "o/r"}, {"kind", "repo"}, {"date", "2024-01-01"},
         {"authors", "C++"}, {"source", "GitHub"}, {"abstract", "A tool"}, {"cites", 9}, {"repo", "o/r"}},
        {{"url", "https://z.example/5"}, {"title", "Data"}, {"kind", "dataset"}, {"date", "2023"},
         {"source", "Zenodo"}, {"abstract", ""}, {"files", Json::array()}},
        {{"url", "https://j.example/p1"}, {"title", "Paper one"}, {"kind", "paper"}, {"date", "2021"},
         {"authors", "Ann"}, {"source", "OpenAlex"}, {"abstract", "We show."}, {"pdf", "http://127.0.0.1/p1.pdf"}},
        {{"url", "https://j.example/p2"}, {"title", "Paper two"}, {"kind", "paper"}, {"date", "2022"},
         {"source", "arXiv"}, {"abstract", ""}, {"pdf", "http://127.0.0.1/p2.pdf"}},
        {{"url", "http://127.0.0.1/hn"}, {"title", "HN story"}, {"kind", "article"}, {"date", "2024-05-01"},
         {"source", "Hacker News"}, {"abstract", ""}},
        {{"url", "http://127.0.0.1/lemmy"}, {"title", "Lemmy post"}, {"kind", "article"}, {"date", "2024-02-03"},
         {"source", "Lemmy"}, {"abstract", "Body text"}},
    });
  }
  static Json asked_all() {
    Json items = Json::array();
    // The title is sent empty on purpose: a title found in the staged item can then only come from
    // the search stage.
    for (const Json& r : results()) items.push_back(Json{{"url", r["url"]}, {"title", ""}, {"kind", r["kind"]}});
    return items;
  }
};

TEST_F(PreviewKnown, ResultsOfTheNamedSearchTakeTheirKindsForm) {
  github_.on("GET", "/repos/o/r/readme", FakeReply::typed(200, "# Read me", "text/plain"));
  const std::string search = write_search_stage();
  // The "/.." after the id must not keep the stage from being found. The kinds and titles checked
  // below appear only if the named search was read.
  const ViewAnswer a = track_preview(Json{{"items", asked_all()}, {"search", search + "/.."}});
  ASSERT_EQ(a.status, 200) << a.body.dump();
  const Json staged = staged_items(stage(), a.body["stage"]);
  ASSERT_EQ(staged.size(), 6u);
  const Json r = results();

  EXPECT_EQ(staged[0]["kind"], "repo");
  EXPECT_EQ(staged[0]["ok"], true);
  // The expected text is made with the same sheet function, so this checks which sheet is chosen
  // and what goes into it, not its layout.
  EXPECT_EQ(staged[0]["text"], repo_sheet(r[0], "# Read me"));
  EXPECT_EQ(staged[1]["kind"], "dataset");
  EXPECT_EQ(staged[1]["text"], dataset_sheet(r[1]));
  // A paper whose free PDF cannot be fetched: its abstract, else nothing to preview.
  EXPECT_EQ(staged[2]["kind"], "abstract");
  EXPECT_EQ(staged[2]["text"], abstract_sheet(r[2]));
  // The stored failure has no date, although the search result has one. That is why the answer
  // shows an empty date for this item further down.
  EXPECT_EQ(staged[3], (Json{{"url", "https://j.example/p2"}, {"title", "Paper two"}, {"kind", "paper"},
                             {"ok", false}, {"error", "No abstract or free PDF"}}));
  // A discussion whose page cannot be read: its error, or its title and abstract.
  EXPECT_EQ(staged[4]["ok"], false);
  EXPECT_EQ(staged[4]["title"], "HN story");
  EXPECT_EQ(staged[4]["error"], "Not allowed by this site");
  EXPECT_EQ(staged[5], (Json{{"url", "http://127.0.0.1/lemmy"}, {"title", "Lemmy post"}, {"kind", "article"},
                             {"date", "2024-02-03"}, {"ok", true}, {"text", "Lemmy post\n\nBody text"}}));

  const Json& shown = a.body["items"];
  // "Lemmy post", two line breaks and "Body text" make 10 + 2 + 9 = 21 bytes and four words. The
  // snippet turns both line breaks into one space.
  EXPECT_EQ(shown[5]["words"], 4);
  EXPECT_EQ(shown[5]["bytes"], 21);
  EXPECT_EQ(shown[5]["snippet"], "Lemmy post Body text");
  EXPECT_EQ(shown[3]["date"], "");
  // The estimate adds up the bytes of the readable texts first and divides once. Dividing each
  // text by four would lose a remainder per item, as with 21 / 4 = 5, and could give a smaller
  // sum.
  std::size_t chars = 0;
  for (const Json& s : staged)
    if (s["ok"] == true) chars += s["text"].get<std::string>().size();
  EXPECT_EQ(a.body["report_tokens"], static_cast<long long>(chars / 4 + 2500));
}

TEST_F(PreviewKnown, AnExpiredOrForeignSearchStageGivesPlainPages) {
  const std::string expired = write_search_stage();
  // Setting the file's time back 25 hours makes the stage too old without waiting.
  fs::last_write_time(stage() / (expired + ".json"), fs::file_time_type::clock::now() - std::chrono::hours(25));
  const std::string foreign = random_id("q", 12);
  write_stage_file(stage(), foreign, Json{{"account", "someone"}, {"items", results()}});
  // Without a usable stage the six items are treated as plain pages and fail alike, even the Lemmy
  // post, whose stored abstract would have made it readable.
  for (const std::string& search : {expired, foreign}) {
    SCOPED_TRACE(search);
    const ViewAnswer a = track_preview(Json{{"items", asked_all()}, {"search", search}});
    ASSERT_EQ(a.status, 200);
    for (const Json& item : a.body["items"]) {
      EXPECT_EQ(item["ok"], false);
      EXPECT_EQ(item["error"], "Not allowed by this site");
    }
  }
  EXPECT_FALSE(fs::exists(stage() / (expired + ".json")));  // pruned on opening
}

// The text of a PDF's first three pages: pdftotext when it is there, else MuPDF.
TEST(PdfPreviewText, ReadsTheFirstThreePagesWithEitherReader) {
  test::TempDir dir;
  // The fourth page must not appear in the text. The run of spaces and the line break on the first
  // page must each shrink to one space.
  server::write_pdf(dir / "four.pdf", {"Alpha   words\nhere", "Bravo", "Charlie", "Delta"});
  const std::string with_pdftotext = pdf_preview_text(dir / "four.pdf");
  // On a machine without pdftotext this first call already uses MuPDF, so the expected text must
  // hold for both readers.
  EXPECT_EQ(with_pdftotext, "Alpha words here Bravo Charlie");

  // Without the program (a normal case), MuPDF reads the same pages.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path() / "no-programs-here").c_str(), 1);
  const std::string with_mupdf = pdf_preview_text(dir / "four.pdf");
  // Only a PDF header, with no pages behind it: the reader must give an empty text and not throw.
  // It is read while PATH still leads nowhere, and the checks wait until PATH is back.
  test::write_file(dir / "broken.pdf", "%PDF-1.4 and nothing more");
  const std::string broken = pdf_preview_text(dir / "broken.pdf");
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(with_mupdf, "Alpha words here Bravo Charlie");
  EXPECT_EQ(broken, "");

  // At most 4000 characters.
  std::string page;
  // A page holds 50 lines of 60 letters, about 3050 characters with the breaks. Neither page
  // reaches 4000 alone, so the limit must apply to the joined text.
  for (int i = 0; i < 50; ++i) page += std::string(60, 'a') + "\n";
  server::write_pdf(dir / "long.pdf", {page, page});
  EXPECT_EQ(pdf_preview_text(dir / "long.pdf").size(), 4000u);
}

}  // namespace
}  // namespace vt::track
