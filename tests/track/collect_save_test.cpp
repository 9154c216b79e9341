// Keeping staged items: the files written into the collection folder, their names, the summary
// report, and the save route through the server's dispatch.
#include "track/collect_save.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/utf8.hpp"
#include "support/temp_dir.hpp"
#include "track/summary_report.hpp"
#include "track/track_fixture.hpp"

namespace vt::track {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;

// The vendor's address for questions. The tests count the requests to it to tell whether a report
// was asked for.
constexpr const char* kAsk = "/qvl/public/desktop/ask";

// A set, because directory_iterator gives entries in no fixed order. Names are compared without
// their folder.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(CollectionFolderName, CleansTheUsersName) {
  struct Case {
    std::string given;
    std::string name;
  };
  // A run of forbidden characters becomes one space, dots and spaces come off both ends, and a
  // name with nothing left turns into "Collected". The length ends at 60: 59 letters plus " b"
  // make 61, the cut at 60 leaves a space at the end, and that goes too, so 59 remain.
  const Case cases[] = {
      {"a/b:c", "a b c"},       {"Reports", "Reports"},        {"", "Collected"},
      {"...", "Collected"},     {" . Notes . ", "Notes"},      {"x//\\\\**y", "x y"},
      {"..", "Collected"},      {"/", "Collected"},            {std::string(70, 'f'), std::string(60, 'f')},
      {std::string(59, 'a') + " b", std::string(59, 'a')},  // no trailing space after the cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(collection_folder_name(c.given), c.name);
  }
}

using CollectItems = TrackFixture;

// Puts every kind of staged item through one call: pages with equal titles, a good pdf, pdfs whose
// file is gone or lies elsewhere, a refused item, a page without a title, and an address that was
// not staged at all.
TEST_F(CollectItems, WritesPagesAndPdfsUnderFreeNamesAndCountsFailures) {
  const fs::path pdf = stage() / "0123456789abcdef0123456789abcdef.pdf";
  test::write_file(pdf, "%PDF-1.4 staged bytes");
  const fs::path outside = home_.path() / "private.pdf";
  test::write_file(outside, "%PDF-1.4 not from the stage");
  // The link itself lies in the stage folder under a name like a real staged pdf, but it leads
  // outside. A check of the path's text alone would accept it.
  const fs::path link = stage() / "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.pdf";
  fs::create_symlink(outside, link);
  // Longer than the 6000 characters that a collected text may hold, so the cut shows in
  // out.texts[2] below.
  const std::string long_text(7000, 'w');
  const std::string id = write_preview_stage(Json::array({
      staged_page("https://a.example/1", "Notes", "First\ntext"),
      staged_page("https://a.example/2", "Notes", "Second"),
      staged_page("https://a.example/3", "Notes", long_text),
      {{"url", "https://a.example/p.pdf"}, {"title", "Paper: one"}, {"kind", "pdf"}, {"ok", true},
       {"file", pdf.string()}, {"bytes", 21}, {"text", "pdf text"}},
      {{"url", "https://a.example/gone.pdf"}, {"title", "Gone"}, {"kind", "pdf"}, {"ok", true},
       {"file", (stage() / "ffffffffffffffffffffffffffffffff.pdf").string()}, {"text", "was a pdf"}},
      {{"url", "https://a.example/sneaky.pdf"}, {"title", "Sneaky"}, {"kind", "pdf"}, {"ok", true},
       {"file", outside.string()}, {"text", "shown text"}},
      {{"url", "https://a.example/linked.pdf"}, {"title", "Linked"}, {"kind", "pdf"}, {"ok", true},
       {"file", link.string()}, {"text", "linked text"}},
      {{"url", "https://a.example/bad"}, {"title", "Bad"}, {"ok", false}, {"error", "HTTP 404"}},
      staged_page("https://a.example/untitled", "", "no title"),
  }));
  const fs::path dest = my_folder() / "Box";
  fs::create_directories(dest);
  // Takes the second name in the row beforehand. The three pages titled "Notes" must therefore
  // become Notes.md, Notes (3).md and Notes (4).md, stepping over this file.
  test::write_file(dest / "Notes (2).md", "already here");

  const CollectOutcome out = collect_items(
      id,
      {"https://a.example/1", "https://a.example/2", "https://a.example/3", "https://a.example/p.pdf",
       "https://a.example/gone.pdf", "https://a.example/sneaky.pdf", "https://a.example/linked.pdf",
       "https://a.example/bad",
       "https://a.example/missing", "https://a.example/untitled"},
      dest);
  // Four pages, one copied pdf and three pdf items that fall back to their staged text make 8. A
  // pdf that cannot be copied is thus no failure as long as its text is there.
  EXPECT_EQ(out.saved, 8u);
  EXPECT_EQ(out.failed, 2u);  // the refused item and the address never staged
  // The colon of "Paper: one" is cleaned away like in a folder name. The page without a title is
  // named after its address, in which "://" and "/" each become one space.
  EXPECT_EQ(names_in(dest), (std::set<std::string>{"Notes.md", "Notes (2).md", "Notes (3).md",
                                                   "Notes (4).md", "Paper one.pdf", "Gone.md",
                                                   "Sneaky.md", "Linked.md", "https a.example untitled.md"}));
  EXPECT_EQ(test::read_file(dest / "Notes.md"), "# Notes\n\n*Source: https://a.example/1*\n\nFirst\ntext");
  EXPECT_EQ(test::read_file(dest / "Notes (2).md"), "already here");  // never overwritten
  EXPECT_EQ(test::read_file(dest / "Notes (3).md"), "# Notes\n\n*Source: https://a.example/2*\n\nSecond");
  EXPECT_EQ(test::read_file(dest / "Paper one.pdf"), "%PDF-1.4 staged bytes");
  EXPECT_EQ(test::read_file(dest / "Gone.md"), "# Gone\n\n*Source: https://a.example/gone.pdf*\n\nwas a pdf");
  // A stage that names a file outside the stage folder does not get it copied.
  EXPECT_EQ(test::read_file(dest / "Sneaky.md"),
            "# Sneaky\n\n*Source: https://a.example/sneaky.pdf*\n\nshown text");

  // The link is judged by where it leads: the staged text is written, and the bytes of private.pdf
  // do not reach the collection.
  EXPECT_EQ(test::read_file(dest / "Linked.md"),
            "# Linked\n\n*Source: https://a.example/linked.pdf*\n\nlinked text");
  // One entry for each saved item, failures left out, so the indexes do not match the list of
  // asked addresses. Index 7 is the tenth address, because "bad" and "missing" before it gave
  // nothing. Its title falls back to the whole address, while the file name used the cleaned form.
  ASSERT_EQ(out.texts.size(), 8u);
  EXPECT_EQ(out.texts[0].title, "Notes");
  EXPECT_EQ(out.texts[0].url, "https://a.example/1");
  EXPECT_EQ(out.texts[2].text, std::string(6000, 'w'));
  EXPECT_EQ(out.texts[7].title, "https://a.example/untitled");
}

// A stage that cannot be read is no exception for the caller: every asked address is counted as
// failed, and no file is written.
TEST_F(CollectItems, AMissingOrForeignStageFailsEveryAddress) {
  const fs::path dest = my_folder() / "Box";
  fs::create_directories(dest);
  // A well-formed stage file outside the stage folder that holds the asked address "u". If one of
  // the ids below could climb to it, an item would be saved and the counts would differ.
  test::write_file(home_.path() / "x.json", R"({"items": [{"url": "u", "ok": true, "text": "t"}]})");
  for (const std::string stage : {"s000000000000", "", "../../x", "/x"}) {
    SCOPED_TRACE(stage);
    const CollectOutcome out = collect_items(stage, {"u", "v", "w"}, dest);
    EXPECT_EQ(out.saved, 0u);
    EXPECT_EQ(out.failed, 3u);
    EXPECT_TRUE(out.texts.empty());
  }
  EXPECT_TRUE(fs::is_empty(dest));
}

TEST_F(CollectItems, LongTitlesFitTheFileNameLimit) {
  // 100 letters of four bytes are 400 bytes, well over the 255 bytes a file name may have, though
  // only 100 characters. The cut has to count bytes and still fall between two letters, or the
  // name would be invalid UTF-8.
  std::string title;
  for (int i = 0; i < 100; ++i) title += "\xF0\x9D\x92\x9C";  // a four-byte letter
  const std::string id = write_preview_stage(Json::array({staged_page("https://a.example/l", title, "t")}));
  const fs::path dest = my_folder() / "Long";
  fs::create_directories(dest);
  // The same item goes into the same folder three times, so the second and third names need a
  // number on top of the shortened title and must still fit.
  for (int i = 0; i < 3; ++i) {
    const CollectOutcome out = collect_items(id, {"https://a.example/l"}, dest);
    EXPECT_EQ(out.saved, 1u) << i;
  }
  const std::set<std::string> names = names_in(dest);
  ASSERT_EQ(names.size(), 3u);
  for (const std::string& name : names) {
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(utf8::is_valid(name));
  }
  EXPECT_EQ(item_file_stem(title, ".md").size(), 244u);  // 61 whole letters: 255 - 8 - 3 = 244
}

// Eight threads save the same page into one folder at once. Finding a free name and taking it must
// be a single step: if a saver looked first and created the file later, two could settle on the
// same name and one file would be lost.
TEST_F(CollectItems, RacingSaversKeepEveryFile) {
  const std::string id = write_preview_stage(Json::array({staged_page("https://a.example/n", "Notes", "same")}));
  const fs::path dest = my_folder() / "Race";
  fs::create_directories(dest);
  constexpr int kSavers = 8;
  std::vector<std::thread> savers;
  for (int i = 0; i < kSavers; ++i)
    savers.emplace_back([&] { collect_items(id, {"https://a.example/n"}, dest); });
  for (std::thread& t : savers) t.join();
  const std::set<std::string> names = names_in(dest);
  // Eight different names, with the plain one and number 8 among them, mean that the savers took
  // the numbers without a gap. The loop below then shows that each file was written whole.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kSavers));
  EXPECT_TRUE(names.count("Notes.md"));
  EXPECT_TRUE(names.count("Notes (8).md"));
  for (const std::string& name : names)
    EXPECT_EQ(test::read_file(dest / name), "# Notes\n\n*Source: https://a.example/n*\n\nsame");
}

// Texts T1 to Tn, each with its number in the title and in the link, so that a test can see which
// text went to which source. All bodies are `chars` letters long, which makes a cut easy to
// measure.
std::vector<CollectedText> numbered_texts(std::size_t n, std::size_t chars) {
  std::vector<CollectedText> texts;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::string number = std::to_string(i);
    texts.push_back({std::string("T").append(number), std::string("https://a.example/").append(number),
                     std::string(chars, 'x')});
  }
  return texts;
}

// The texts are dealt in turn: with nine texts and eight sources, text 9 joins text 1 in the first
// source, and the other sources hold one text each.
TEST(ReportSources, DealsTheTextsOverAtMostEightSourcesWithAShareEach) {
  const Json nine = report_sources(numbered_texts(9, 5000));
  ASSERT_EQ(nine.size(), 8u);
  // 19000 characters are shared among all texts: 19000 / 9 = 2111 for each, so the bodies of 5000
  // are cut.
  const std::string share(19000 / 9, 'x');
  EXPECT_EQ(nine[0], (Json{{"name", "Collected items 1"},
                           {"text", "T1\nLink: https://a.example/1\n" + share +
                                        "\n\nT9\nLink: https://a.example/9\n" + share}}));
  EXPECT_EQ(nine[7]["name"], "Collected items 8");
  EXPECT_EQ(nine[7]["text"], "T8\nLink: https://a.example/8\n" + share);

  struct Case {
    std::size_t texts;
    std::size_t sources;
    std::size_t share;
  };
  // One and three texts have room for their whole 5000 characters (19000 / 3 = 6333). Fifty get
  // 19000 / 50 = 380. Seventy would get 271, but the share does not go below 300, so the total may
  // then pass 19000.
  for (const Case c : {Case{1, 1, 5000}, Case{3, 3, 5000}, Case{50, 8, 380}, Case{70, 8, 300}}) {
    SCOPED_TRACE(c.texts);
    const Json sources = report_sources(numbered_texts(c.texts, 5000));
    ASSERT_EQ(sources.size(), c.sources);
    const std::string first = sources[0]["text"];
    const std::string head = "T1\nLink: https://a.example/1\n";
    // Measures the first body, from behind its heading to the next line break. With a single text
    // in the source there is no line break, find gives npos, and substr stops at the end of the
    // string.
    EXPECT_EQ(first.substr(head.size(), first.find('\n', head.size()) - head.size()),
              std::string(c.share, 'x'));
  }
  EXPECT_TRUE(report_sources({}).empty());
}

using SaveRoute = TrackFixture;

// The whole way through the server: the kept items become files, their texts go to the vendor as
// sources, and the answer becomes the report in the same folder.
TEST_F(SaveRoute, SavesKeptItemsAndWritesTheReport) {
  // The spaces around the account key must be gone when it reaches the vendor; the request is
  // checked for "acct-1" below.
  sign_in("  acct-1  ");
  vendor_.server().on("POST", kAsk, FakeReply::json(R"({"answer": "## In one paragraph\nAll good."})"));
  Json items = Json::array();
  std::vector<std::string> keep;
  // Nine items are one more than the eight sources, so item 9 has to share the first source with
  // item 1.
  for (int i = 1; i <= 9; ++i) {
    const std::string url = "https://a.example/" + std::to_string(i);
    items.push_back(staged_page(url, "Item " + std::to_string(i), "text " + std::to_string(i)));
    keep.push_back(url);
  }
  const std::string id = write_preview_stage(items);
  // Unlike an item's file, the report has a fixed name and replaces an older one. The folder is
  // written here in its cleaned form, "a b c", which the route must derive from "a/b:c".
  test::write_file(my_folder() / "a b c" / "Summary report.md", "old report");

  const auto r = post("/qvl/local/track/save",
                      Json{{"stage", id}, {"keep", keep}, {"folder", "a/b:c"}, {"report", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), (Json{{"ok", true}, {"saved", 9}, {"failed", 0}, {"folder", "a b c"}, {"report", "done"}}));
  EXPECT_EQ(test::read_file(my_folder() / "a b c" / "Summary report.md"),
            "# Summary report: a b c\n\n## In one paragraph\nAll good.\n");
  EXPECT_EQ(test::read_file(my_folder() / "a b c" / "Item 9.md"),
            "# Item 9\n\n*Source: https://a.example/9*\n\ntext 9");

  ASSERT_EQ(vendor_.count(kAsk), 1u);
  const Json asked = Json::parse(vendor_.requests(kAsk)[0].body);
  EXPECT_EQ(asked["key"], "acct-1");
  EXPECT_EQ(asked["question"], kReportQuestion);
  ASSERT_EQ(asked["sources"].size(), 8u);
  EXPECT_EQ(asked["sources"][0]["text"],
            "Item 1\nLink: https://a.example/1\ntext 1\n\nItem 9\nLink: https://a.example/9\ntext 9");
}

// The report is an extra: whatever becomes of it, the items stay saved and the answer stays ok. An
// empty "report" means it was not asked for, "failed" that it was tried.
TEST_F(SaveRoute, AReportThatCannotBeMadeLeavesTheFilesAndSaysSo) {
  const std::string id = write_preview_stage(Json::array({staged_page("https://a.example/1", "One", "t")}));
  const Json body = {{"stage", id}, {"keep", {"https://a.example/1"}}, {"folder", ""}, {"report", true}};

  // Not signed in: no report is asked for.
  auto r = post("/qvl/local/track/save", body);
  EXPECT_EQ(r.json(), (Json{{"ok", true}, {"saved", 1}, {"failed", 0}, {"folder", "Collected"}, {"report", ""}}));
  EXPECT_EQ(vendor_.count(kAsk), 0u);

  sign_in();
  struct Case {
    FakeReply reply;
    const char* what;
  };
  // An error status, an answer without text and a body that does not parse must all end the same
  // way, and none of them may leave a report file behind.
  const Case cases[] = {{FakeReply::json(R"({"error": "busy"})", 503), "refused"},
                        {FakeReply::json(R"({"answer": ""})"), "empty answer"},
                        {FakeReply::typed(200, "<html>", "text/html"), "not JSON"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vendor_.server().on("POST", kAsk, c.reply);
    r = post("/qvl/local/track/save", body);
    EXPECT_EQ(r.json()["report"], "failed");
    EXPECT_EQ(r.json()["saved"], 1);
  }
  EXPECT_FALSE(fs::exists(my_folder() / "Collected" / "Summary report.md"));
  // One save before signing in and three in the loop, each under its own free name: 1 + 3 = 4.
  EXPECT_EQ(names_in(my_folder() / "Collected").size(), 4u);  // One.md, One (2).md, ...

  // Nothing to report: the report is not asked for.
  r = post("/qvl/local/track/save", Json{{"stage", "s-gone"}, {"keep", {"x"}}, {"report", true}});
  EXPECT_EQ(r.json(), (Json{{"ok", true}, {"saved", 0}, {"failed", 1}, {"folder", "Collected"}, {"report", ""}}));
  // Still the three requests of the loop, although the account is signed in: without a saved item
  // there is no text to send.
  EXPECT_EQ(vendor_.count(kAsk), 3u);
}

TEST_F(SaveRoute, HandlesTheFirstFiftyKeptAddressesAndChecksTheToken) {
  Json keep = Json::array();
  // Sixty addresses against a stage that does not exist. Each handled address counts as failed, so
  // the number of failures shows where the route stops.
  for (int i = 0; i < 60; ++i) keep.push_back("https://a.example/" + std::to_string(i));
  auto r = post("/qvl/local/track/save", Json{{"stage", "s123"}, {"keep", keep}});
  EXPECT_EQ(r.json()["failed"], 50);

  r = post("/qvl/local/track/save", Json{{"keep", keep}}, "wrong-token");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.json(), (Json{{"error", "bad_token"}}));
  r = post("/qvl/local/track/nothing", Json::object());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json(), (Json{{"error", "unknown"}}));
  // A body that does not parse counts as an empty object.
  r = test::dispatch(test::make_request("POST", "/qvl/local/track/save", kPort, kToken, "{oops"));
  // Without a "keep" list nothing is handled, so both counts are 0, and the missing folder name
  // gives the default.
  EXPECT_EQ(r.json(), (Json{{"ok", true}, {"saved", 0}, {"failed", 0}, {"folder", "Collected"}, {"report", ""}}));
}

}  // namespace
}  // namespace vt::track
