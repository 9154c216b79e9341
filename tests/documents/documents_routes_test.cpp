/*
 * Sends requests to the route dispatcher inside the test process and checks status, headers and
 * often the exact body text of listings, raw files, previews, spreadsheet downloads and research
 * documents. Most tests put files in a temporary My folder, then let id_of scan it to turn a name
 * into the id used in the URL. The scan is cached, so a test must write its files before its first
 * scan; the fixture clears the cache before and after each of its tests. The listing encoder is
 * tested alone on a hand-built scan result, and the research test uses canned vendor replies
 * instead of files.
 */
#include "documents/documents_routes.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstring>

#include "common/url.hpp"
#include "documents/document_listing.hpp"
#include "documents/document_scan.hpp"
#include "documents/documents_fixture.hpp"
#include "formats/xlsx_fixtures.hpp"

namespace vt::server {
namespace {

using DocumentsRoutes = DocumentsFixture;
using test::xlsx_fixtures::Writer;

// Needs neither the fixture nor the fake vendor. It has its own suite name because GoogleTest
// doesn't allow TEST and TEST_F in one suite.
TEST(DocumentsRoutesProbe, PlanProbeAnswersAtOnceWithPlanKey) {
  test::TempDir home;
  test::install_test_environment(home.path());
  auto out = test::dispatch(test::make_request("GET", "/qvl/warehouse/plan", 9720));
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, R"({"plan": null})");
}

// The id of a file in the My folder, as listed.
std::string id_of(const std::string& name) {
  // The first match in listing order wins, whatever its folder, so a name should occur once per
  // test.
  for (const auto& d : scan()->documents)
    if (d.name == name) return d.document_id;
  // ASSERT macros need a function that returns void, so the failure is recorded here and the
  // caller goes on with an empty id.
  ADD_FAILURE() << name << " is not listed";
  return "";
}

// Tab 0 holds a single cell. Tab 1 holds the awkward cases for the downloads: a repeated header, a
// number, a cell with a comma and quotes, and a gap.
void write_sheet_workbook(const fs::path& path) {
  Writer w(path);
  lxw_worksheet* first = w.sheet("First");
  lxw_worksheet* second = w.sheet("Second");
  const char* header[] = {"name", "amount", "name"};
  for (int c = 0; c < 3; ++c) worksheet_write_string(second, 0, c, header[c], nullptr);
  worksheet_write_string(second, 1, 0, "Ann", nullptr);
  worksheet_write_number(second, 1, 1, 2.5, nullptr);
  worksheet_write_string(second, 1, 2, "Second Ann", nullptr);
  worksheet_write_string(second, 2, 0, "Lee, \"B\"", nullptr);
  // Column 1 of this row is left unwritten on purpose: it must come out as "" in JSON and as
  // nothing between two commas in CSV.
  worksheet_write_string(second, 2, 2, "x", nullptr);
  worksheet_write_string(first, 0, 0, "only", nullptr);
  w.save();
}

TEST_F(DocumentsRoutes, ListingsAndFixedAnswers) {
  put(my() / "a.txt", "abc");
  put(my() / "Notes" / "b.md", "12345");
  const auto documents = get("/qvl/warehouse/documents");
  EXPECT_EQ(documents.status, 200);
  EXPECT_EQ(documents.header("Content-Type"), "application/json");
  const Json d = documents.json();
  ASSERT_EQ(d["documents"].size(), 2u);
  EXPECT_EQ(d["documents"][0]["name"], "a.txt");
  // 3 bytes of a.txt and 5 of b.md.
  EXPECT_EQ(d["used_bytes"], 8);
  EXPECT_EQ(d["quota_bytes"], 0);
  EXPECT_EQ(d["partial"], false);
  // Checked on the raw text, since parsing would hide the key order and the spaces after colons
  // that the encoder must keep.
  EXPECT_EQ(documents.body.find("{\"documents\": [{\"document_id\": \"loc_"), 0u);

  struct Case {
    const char* target;
    const char* body;
  };
  // A document path without an action gives an empty object even for an id that isn't listed; with
  // raw or preview such an id gives not_found.
  const Case cases[] = {
      {"/qvl/warehouse/folders", R"({"folders": ["Notes"], "curated": [], "github": []})"},
      {"/qvl/warehouse/indexing", R"({"ok": true, "docs": []})"},
      {"/qvl/warehouse/plan", R"({"plan": null})"},
      {"/qvl/warehouse/other", "{}"},
      {"/qvl/warehouse/documents/loc_x", "{}"},
      {"/qvl/warehouse/documents/loc_0000000000000000/raw", R"({"error": "not_found"})"},
      {"/qvl/warehouse/documents/loc_0000000000000000/preview", R"({"error": "not_found"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(get(c.target).body, c.body);
  }
}

// The listing has an encoder of its own, which must match the general one byte for byte, so the
// expected text is built from to_json records.
TEST(DocumentListing, EncodesLikeTheAnswerEncoder) {
  auto result = std::make_shared<ScanResult>();
  // Covers quotes, backslash, control bytes, DEL and UTF-8 sequences of two, three and four bytes.
  // Each run of hex escapes must be followed by a character that isn't a hex digit, or the escape
  // would swallow it.
  const char* names[] = {"plain.txt", "quote\"back\\slash.md", "tab\tnew\nline\x01.txt",
                         "caf\xC3\xA9 \xE2\x82\xAC.csv", "emoji \xF0\x9F\x98\x80.png", "del\x7F.txt"};
  Json expected_docs = Json::array();
  std::uint64_t used = 0;
  for (const char* name : names) {
    // The name is repeated in the folder path so that both fields go through the escaping.
    DocumentRecord r{doc_id(name), name, "txt", std::strlen(name), std::string("Folder/") + name,
                     true, "2024-02-29"};
    used += r.size_bytes;
    expected_docs.push_back(to_json(r));
    result->documents.push_back(r);
  }
  result->partial = true;
  const Json expected{{"documents", expected_docs}, {"used_bytes", used}, {"quota_bytes", 0},
                      {"partial", true}};
  const auto body = encode_listing(result);
  EXPECT_EQ(*body, json_io::encode_answer(expected));
  EXPECT_EQ(encode_listing(result), body);  // kept for the same result
}

TEST_F(DocumentsRoutes, RawFilesStreamWithTheSandboxForActiveContent) {
  struct Case {
    const char* name;
    const char* type;
    bool sandboxed;
  };
  const Case cases[] = {
      {"page.html", "text/html", true},        {"pic.svg", "image/svg+xml", true},
      {"feed.xml", "text/xml", true},   {"doc.xhtml", "application/xhtml+xml", true},
      {"paper.pdf", "application/pdf", false}, {"data.csv", "text/csv", false},
  };
  // All files are written before the first id_of. Written one by one in the loop below, every file
  // after the first would be absent from the cached scan.
  for (const auto& c : cases) put(my() / c.name, std::string("content of ") + c.name);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = get("/qvl/warehouse/documents/" + id_of(c.name) + "/raw");
    EXPECT_EQ(out.status, 200);
    // Only the start is compared, so a charset may follow the type.
    EXPECT_EQ(out.header("Content-Type").rfind(c.type, 0), 0u) << out.header("Content-Type");
    EXPECT_EQ(out.body, std::string("content of ") + c.name);
    // True only if the policy begins with "sandbox"; an absent header reads as an empty string and
    // counts as not sandboxed.
    EXPECT_EQ(out.header("Content-Security-Policy").find("sandbox") == 0, c.sandboxed);
  }
}

TEST_F(DocumentsRoutes, PreviewRouteAnswersThePreviewOrItsFailure) {
  put(my() / "a.csv", "x,y\n1,2\n");
  put(my() / "broken.xlsx", "not a workbook");
  const Json p = get("/qvl/warehouse/documents/" + id_of("a.csv") + "/preview?tab=x").json();
  // Json::array is needed: a plain braced list of pairs that begin with strings would become the
  // object {"x": "y", "1": "2"}.
  EXPECT_EQ(p["rows"], Json::array({Json{"x", "y"}, Json{"1", "2"}}));
  EXPECT_EQ(p["filename"], "a.csv");

  testing::internal::CaptureStderr();
  const auto failed = get("/qvl/warehouse/documents/" + id_of("broken.xlsx") + "/preview");
  const std::string err = testing::internal::GetCapturedStderr();
  // A failed preview is still a 200 with the error in the body, unlike a failed spreadsheet
  // download, which answers 500.
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.body,
            R"({"error": "preview_failed", "message": "This file couldn't be read."})");
  EXPECT_NE(err.find("[preview] failed broken.xlsx"), std::string::npos) << err;
}

TEST_F(DocumentsRoutes, SpreadsheetDownloads) {
  // The workbook is written straight to its path, so the folder must exist first.
  fs::create_directories(my());
  write_sheet_workbook(my() / "book.xlsx");
  put(my() / "broken.xlsx", "not a workbook");
  put(my() / "plain.csv", "a\n");
  const std::string id = id_of("book.xlsx");
  const std::string base = "/qvl/warehouse/documents/" + id + "/download";

  // Tabs count from 0, so this is the sheet "Second".
  const auto json = get(base + "?tab=1&format=json");
  EXPECT_EQ(json.status, 200);
  // The repeated header keeps its first place and the last value.
  EXPECT_EQ(json.body, R"([{"name": "Second Ann", "amount": "2.5"}, {"name": "x", "amount": ""}])");

  // There are only two sheets, so tab 9 falls back to the last one; without a tab the first is
  // used. CSV keeps both "name" columns, where the JSON objects merge them.
  const auto csv = get(base + "?tab=9&format=csv");
  EXPECT_EQ(csv.header("Content-Type"), "text/csv");
  EXPECT_EQ(csv.body, "name,amount,name\r\nAnn,2.5,Second Ann\r\n\"Lee, \"\"B\"\"\",,x\r\n");
  EXPECT_EQ(get(base + "?format=csv").body, "only\r\n");

  const auto file = get(base);
  // Without a format the stored file itself is sent, byte for byte.
  EXPECT_EQ(file.body, test::read_file(my() / "book.xlsx"));
  EXPECT_EQ(file.header("Content-Security-Policy"), "");

  // A CSV file is listed but has no spreadsheet download.
  EXPECT_EQ(get("/qvl/warehouse/documents/" + id_of("plain.csv") + "/download").status, 404);
  EXPECT_EQ(get("/qvl/warehouse/documents/" + id + "/delete").status, 404);
  testing::internal::CaptureStderr();
  const auto broken =
      get("/qvl/warehouse/documents/" + id_of("broken.xlsx") + "/download?format=json");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.body, R"({"error": "failed"})");
}

TEST_F(DocumentsRoutes, ResearchDocumentsThroughTheSameRoutes) {
  vendor_.server().on(
      "GET", "/qvl/public/research",
      test::FakeReply::json(R"({"ok": true, "docs": [
        {"id": "notes", "name": "notes", "format": "md"},
        {"id": "page", "name": "page.html", "format": "html"},
        {"id": "two words", "name": "spaced.txt", "format": "txt"},
        {"id": "gone", "name": "gone.pdf", "format": "pdf"}], "targets": {}})"));
  vendor_.server().on("GET", "/qvl/public/research/doc/notes/raw",
                      test::FakeReply::typed(200, "# Notes", "text/markdown"));
  vendor_.server().on("GET", "/qvl/public/research/doc/page/raw",
                      test::FakeReply::typed(200, "<script>x</script>", "text/html"));
  // The id is encoded again for the vendor request, so the reply is registered under %20.
  vendor_.server().on("GET", "/qvl/public/research/doc/two%20words/raw",
                      test::FakeReply::typed(200, "spaced", "text/plain"));
  vendor_.server().on("GET", "/qvl/public/research/doc/gone/raw",
                      test::FakeReply::json(R"({"error": "gone"})", 500));

  const auto notes = get("/qvl/warehouse/documents/notes/raw");
  EXPECT_EQ(notes.body, "# Notes");
  EXPECT_EQ(notes.header("Content-Type").rfind("text/markdown", 0), 0u);  // served as notes.md
  const auto page = get("/qvl/warehouse/documents/page/raw");
  EXPECT_EQ(page.header("Content-Security-Policy").rfind("sandbox allow-scripts", 0), 0u);
  const Json preview = get("/qvl/warehouse/documents/notes/preview").json();
  EXPECT_EQ(preview["text"], "# Notes");
  // The listed name is kept here, without the extension used for the content type.
  EXPECT_EQ(preview["filename"], "notes");
  // An id the page had to percent-encode is decoded before the lookup.
  EXPECT_EQ(get("/qvl/warehouse/documents/" + url::percent_encode("two words", "") + "/raw").body,
            "spaced");

  EXPECT_EQ(get("/qvl/warehouse/documents/unknown/raw").body, R"({"error": "not_found"})");
  testing::internal::CaptureStderr();
  const auto gone = get("/qvl/warehouse/documents/gone/preview");
  const std::string err = testing::internal::GetCapturedStderr();
  // The vendor's 500 becomes a 502 with an error code of our own; its body isn't passed on. An id
  // absent from the index gets not_found instead.
  EXPECT_EQ(gone.status, 502);
  EXPECT_EQ(gone.body, R"({"error": "download_failed"})");
  EXPECT_NE(err.find("[research] download failed gone"), std::string::npos) << err;
}

}  // namespace
}  // namespace vt::server
