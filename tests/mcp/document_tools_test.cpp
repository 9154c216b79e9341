// The document tools against a temporary workspace, with the vendor web service (cloud
// documents, research library) and Ollama faked on 127.0.0.1.
#include "mcp/document_tools.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ask/ask_fixtures.hpp"
#include "common/json_io.hpp"
#include "mcp/cloud_documents.hpp"
#include "mcp/message_handler.hpp"
#include "research/research_index.hpp"

namespace vt::mcp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCloudList = "/qvl/warehouse/documents?own=1";

// Puts documents in the three places the tools look: put() for files on this computer, cloud() for
// the signed-in account and research() for the public library. Tests call a tool directly and
// compare the text of its result, or go through the message handler when the tool reports a
// failure by throwing.
class DocumentTools : public server::AskFixture {
 protected:
  void SetUp() override {
    AskFixture::SetUp();
    reset_cloud_cache();
    // The research index is shared by the whole process, so it is emptied before each test; papers
    // from an earlier one would show up in searches.
    research({});
  }
  void TearDown() override {
    reset_cloud_cache();
    AskFixture::TearDown();
  }

  // The research library index, refreshed at once: {id, name, folder, format} entries.
  void research(const std::vector<std::vector<std::string>>& docs) {
    Json list = Json::array();
    for (const auto& d : docs)
      list.push_back(Json{{"id", d.at(0)}, {"name", d.at(1)}, {"folder", d.at(2)}, {"format", d.at(3)}});
    vendor_.server().on("GET", "/qvl/public/research",
                        test::FakeReply::json(Json{{"ok", true}, {"docs", list}}.dump()));
    // The reply has to be registered before this refresh, which reads it.
    server::research_index(true);
  }

  // Signs in and lists these cloud documents; each {id: text} is served as its raw file.
  void cloud(const Json& docs, const std::vector<std::pair<std::string, std::string>>& raws = {}) {
    // Without an account key the cloud list stays empty and is never requested, so signing in is
    // part of the setup.
    use_veltrada_signed_in();
    vendor_.server().on("GET", kCloudList,
                        test::FakeReply::json(Json{{"documents", docs}}.dump()));
    for (const auto& [id, text] : raws)
      vendor_.server().on("GET", "/qvl/warehouse/documents/" + id + "/raw",
                          test::FakeReply{200, text, "application/octet-stream"});
  }

  // An exception from the tool goes straight to the test here, while call_through_handler shows
  // the result a client would get.
  static Json call(Json (*tool)(const Json&), Json arguments) { return tool(arguments); }
  static std::string text_of(const Json& result) { return result["content"][0]["text"]; }
  static bool is_error(const Json& result) { return result["isError"]; }

  // A whole tools/call through the message handler, for failures it answers itself.
  static Json call_through_handler(const std::string& tool, const Json& arguments) {
    return handle(Json{{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "tools/call"},
                       {"params", {{"name", tool}, {"arguments", arguments}}}})
        .value()["result"];
  }
};

// A match in a name counts 5 for local and cloud files and 3 for research papers; a match in the
// text counts 1. The cloud file gets 5 + 1 = 6. The image has four more matches in its bytes, and
// reading them would give 9 and lift it above the cloud file. The two scores of 3 tie, and the
// local file goes first.
TEST_F(DocumentTools, SearchScoresNamesAndTextsAcrossThePlacesInOrder) {
  put("Budget budget.txt", "the budget");                 // 5 x 2 in the name + 1 = 11
  put("Reports/budgetbudget.md", "nothing here");         // 10: two whole matches, no overlap
  put("image budget.png", "budget budget budget budget");  // 5: images are found by name only
  put("plan.txt", "Budget, BUDGET and budget.");           // 3 in the text
  put("unrelated.txt", "nothing");
  cloud(Json::array({{{"document_id", "c1"}, {"name", "budget-notes.md"}, {"format", "md"},
                      {"size_bytes", 20}, {"folder_path", "Work"}, {"content_hash", "sha256:ab"}}}),
        {{"c1", "budget"}});
  research({{"r1", "Budget.pdf", "Papers", "pdf"}});  // 3 x 1, listed after the local 3

  // The blanks around the query and its capitals must not matter.
  const Json result = call(tool_search, {{"query", "  BUDGET  "}});
  // Six of the seven documents are listed, as the one that scores 0 is left out.
  EXPECT_FALSE(is_error(result));
  EXPECT_EQ(text_of(result),
            "Found 6 file(s):\n"
            "Budget budget.txt  (document_id: " + id_of("Budget budget.txt") +
                ", where: On this computer/(top level))\n"
            "budgetbudget.md  (document_id: " + id_of("Reports/budgetbudget.md") +
                ", where: On this computer/Reports)\n"
            "budget-notes.md  (document_id: c1, where: Cloud/Work)\n"
            "image budget.png  (document_id: " + id_of("image budget.png") +
                ", where: On this computer/(top level))\n"
            "plan.txt  (document_id: " + id_of("plan.txt") +
                ", where: On this computer/(top level))\n"
            "Budget.pdf  (document_id: r1, where: Research library/Papers)");
}

TEST_F(DocumentTools, SearchTermsAndTheirLimits) {
  put("Ärger und Öl.txt", "");
  // This text is full of the letter a, so the one-letter query below is refused for its length and
  // not for want of a match.
  put("notes.txt", "aaa aaaa");
  struct Case {
    const char* name;
    Json arguments;
    std::string text;
    bool error;
  };
  // A query without a usable term is an error, while a good query without hits is a normal answer.
  // That answer trims the query's ends but keeps the two spaces inside it. ÄRGER is found only if
  // lower-casing goes beyond ASCII, and the match comes from the name, as the file is empty.
  const Case cases[] = {
      {"one character is no term", {{"query", "a"}}, "Give a query to search for.", true},
      {"white space only", {{"query", " \t "}}, "Give a query to search for.", true},
      {"no query", Json::object(), "Give a query to search for.", true},
      {"no hit names the lower-cased query", {{"query", " Zzz  QQQ "}},
       "No files match \"zzz  qqq\".", false},
      {"Unicode lower case", {{"query", "ÄRGER"}},
       "Found 1 file(s):\nÄrger und Öl.txt  (document_id: " + id_of("Ärger und Öl.txt") +
           ", where: On this computer/(top level))",
       false},
      {"one-letter words are dropped, others kept", {{"query", "x öl"}},
       "Found 1 file(s):\nÄrger und Öl.txt  (document_id: " + id_of("Ärger und Öl.txt") +
           ", where: On this computer/(top level))",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = call(tool_search, c.arguments);
    EXPECT_EQ(text_of(result), c.text);
    EXPECT_EQ(is_error(result), c.error);
  }
}

TEST_F(DocumentTools, SearchLimitDefaultsAndBounds) {
  // Sixty matches are more than the largest limit, so the number shown depends on the limit alone.
  for (int i = 0; i < 60; ++i) put("memo " + std::to_string(100 + i) + ".txt", "");
  struct Case {
    const char* name;
    Json limit;
    int shown;
  };
  // Absent and 0 both mean the default of 20. Other values are held between 1 and 50, so 500 gives
  // 50 and -3 gives 1. A float without a fraction, such as 7.0, passes as a whole number.
  const Case cases[] = {{"absent", nullptr, 20}, {"zero", 0, 20},     {"five", 5, 5},
                        {"500", 500, 50},        {"-3", -3, 1},      {"7.0", 7.0, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json arguments = {{"query", "memo"}};
    // Null in the table means that the argument is left out, not that null is sent.
    if (!c.limit.is_null()) arguments["limit"] = c.limit;
    const std::string text = text_of(call(tool_search, arguments));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Found " + std::to_string(c.shown) + " file(s):");
    // The heading is followed by one line for each file and there is no line end at the close, so
    // five files make six lines and five line ends. The heading tells the number shown, not all 60
    // matches.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.shown);
  }
  // These are refused, not rounded or converted: 2.5 does not become 2, and the text "5" does not
  // become 5.
  for (const Json bad : {Json(2.5), Json("5"), Json(true)}) {
    SCOPED_TRACE(bad.dump());
    testing::internal::CaptureStderr();
    // The tool throws for a bad limit; the handler turns that into an error result and a log line.
    const Json result = call_through_handler("veltrada_search", {{"query", "memo"}, {"limit", bad}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[mcp] tools/call failed: limit must be a whole number\n");
    EXPECT_EQ(text_of(result), "Veltrada error: limit must be a whole number");
    EXPECT_TRUE(is_error(result));
  }
}

TEST_F(DocumentTools, SearchReadsOnlySmallCloudTextFiles) {
  // The size limit is 5 x 1024 x 1024 = 5,242,880 bytes and is still read at exactly that size;
  // one byte more is not. The photo is small enough but is ruled out by its format.
  const Json docs = Json::array({
      {{"document_id", "small"}, {"name", "a.docx"}, {"format", "docx"}, {"size_bytes", 5242880}},
      {{"document_id", "large"}, {"name", "b.txt"}, {"format", "txt"}, {"size_bytes", 5242881}},
      {{"document_id", "photo"}, {"name", "c.png"}, {"format", "image"}, {"size_bytes", 10}},
      {{"document_id", "broken"}, {"name", "d.md"}, {"format", "md"}, {"size_bytes", 10}},
  });
  // Both files would match if they were fetched, so the empty result and the zero counts below
  // confirm each other.
  cloud(docs, {{"large", "zebra"}, {"photo", "zebra"}});
  vendor_.server().on("GET", "/qvl/warehouse/documents/small/raw",
                      test::FakeReply{200, "not a word document", "application/octet-stream"});
  vendor_.server().on("GET", "/qvl/warehouse/documents/broken/raw",
                      test::FakeReply::json(R"({"error": "gone"})", 500));
  testing::internal::CaptureStderr();
  // A file that cannot be parsed and a download that fails each add no score, and neither turns
  // the search into an error.
  EXPECT_EQ(text_of(call(tool_search, {{"query", "zebra"}})), "No files match \"zebra\".");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(vendor_.count("/qvl/warehouse/documents/small/raw"), 1u);
  EXPECT_EQ(vendor_.count("/qvl/warehouse/documents/broken/raw"), 1u);
  EXPECT_EQ(vendor_.count("/qvl/warehouse/documents/large/raw"), 0u);
  EXPECT_EQ(vendor_.count("/qvl/warehouse/documents/photo/raw"), 0u);
  // The failed download left nothing behind; the others were kept.
  EXPECT_FALSE(fs::exists(home_.path() / ".cache" / "cloud" / "broken_.md"));
  // This download succeeded, so the copy stays even though no text could be taken from it.
  EXPECT_TRUE(fs::exists(home_.path() / ".cache" / "cloud" / "small_.docx"));
}

TEST_F(DocumentTools, ReadsLocalFilesWholeOrMarkedAsCut) {
  const std::string full(200000, 'x');
  std::string e_acute;
  for (int i = 0; i < 150000; ++i) e_acute += "\xC3\xA9";  // 300,000 bytes, 150,000 characters
  std::string long_accented;
  // This makes 200,001 characters in 400,002 bytes. The cut has to fall after 200,000 characters,
  // which is byte 400,000, and must not split a character.
  for (int i = 0; i < 200001; ++i) long_accented += "\xC3\xA9";
  put("exact.txt", full);
  // Two characters over the limit, so both y and z are lost and the mark is added.
  put("longer.txt", full + "yz");
  // Its 300,000 bytes would be over the limit if bytes were counted, but its 150,000 characters
  // are not.
  put("accented.md", e_acute);
  put("long accented.md", long_accented);
  put("notes/plan.md", "# Plan\nStep one.");
  struct Case {
    const char* name;
    std::string file;
    std::string text;
  };
  // The heading is the file's own name without its folder, so notes/plan.md is shown as plan.md.
  const Case cases[] = {
      {"a small file", "notes/plan.md", "# plan.md\n\n# Plan\nStep one."},
      {"exactly the limit is whole", "exact.txt", "# exact.txt\n\n" + full},
      {"over the limit is cut and marked", "longer.txt",
       "# longer.txt\n\n" + full + "\n\n[truncated at 200,000 characters]"},
      {"multi-byte text under the limit is whole", "accented.md", "# accented.md\n\n" + e_acute},
      {"multi-byte text over the limit", "long accented.md",
       "# long accented.md\n\n" + long_accented.substr(0, 400000) +
           "\n\n[truncated at 200,000 characters]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The blanks around the id have to be trimmed before the lookup.
    const Json result = call(tool_read, {{"document_id", "  " + id_of(c.file) + " "}});
    EXPECT_FALSE(is_error(result));
    EXPECT_EQ(text_of(result), c.text);
  }
}

TEST_F(DocumentTools, ReadRefusesWhatHasNoText) {
  // The length is given because the data holds zero bytes, at which a plain literal would end.
  put("photo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  put("empty.txt", "");
  put("blank.md", " \n\t ");
  put("blob.bin", std::string("\0\1\2\3binary", 10));
  server::write_docx(my() / "letter.docx",
                     "<w:p><w:r><w:t>Dear reader,</w:t></w:r></w:p>"
                     "<w:p><w:r><w:t>the figures are in.</w:t></w:r></w:p>");
  // The Word file was written directly and not with put(), so the kept scan is dropped here;
  // otherwise it could lack the new file.
  server::shared::reset_scan_cache();
  struct Case {
    const char* file;
    std::string text;
    bool error;
  };
  // Text of white space only counts as none, just like an empty file. The format in the message is
  // the tool's own word for it: image for png and other for bin. In the Word file each paragraph
  // becomes a line.
  const Case cases[] = {
      {"photo.png", "photo.png has no readable text (format: image).", true},
      {"empty.txt", "empty.txt has no readable text (format: txt).", true},
      {"blank.md", "blank.md has no readable text (format: md).", true},
      {"blob.bin", "blob.bin has no readable text (format: other).", true},
      {"letter.docx", "# letter.docx\n\nDear reader,\nthe figures are in.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Json result = call(tool_read, {{"document_id", id_of(c.file)}});
    EXPECT_EQ(text_of(result), c.text);
    EXPECT_EQ(is_error(result), c.error);
  }
}

TEST_F(DocumentTools, ReadOfAFileThatIsGone) {
  put("moved.txt", "here");
  const std::string id = id_of("moved.txt");
  // The first read shows that the id is good, so the later refusal is due to the missing file
  // alone.
  ASSERT_FALSE(is_error(call(tool_read, {{"document_id", id}})));
  fs::remove(my() / "moved.txt");  // the scan is still cached
  // The first id is still in the scan but its file is gone. The second was never listed, yet it
  // has the form of a local id, so it gets the same advice to search again and not "No such
  // document_id."
  for (const std::string& gone : {id, std::string("loc_0123456789abcdef")}) {
    SCOPED_TRACE(gone);
    const Json result = call(tool_read, {{"document_id", gone}});
    EXPECT_EQ(text_of(result), "No such file (it may have moved). Search again.");
    EXPECT_TRUE(is_error(result));
  }
}

// Search reads what read would read and nothing more: a link out of every root, and a named
// pipe that would hold the reader, add nothing but their names' score.
TEST_F(DocumentTools, SearchReadsOnlyWhatReadingMay) {
  test::TempDir outside;
  // Two matches would put this file above inside.txt if the link were followed, so reading it
  // could not go unnoticed.
  test::write_file(outside / "secret.txt", "zebra zebra");
  put("inside.txt", "one zebra");
  fs::create_symlink(outside / "secret.txt", my() / "leak.txt");
  // Opening a named pipe for reading normally waits until somebody opens it for writing. Nobody
  // does here, so a search that tried would hang the test.
  ASSERT_EQ(::mkfifo((my() / "pipe.txt").c_str(), 0600), 0);

  const Json found = call(tool_search, {{"query", "zebra"}});
  EXPECT_EQ(text_of(found), "Found 1 file(s):\ninside.txt  (document_id: " + id_of("inside.txt") +
                                ", where: On this computer/(top level))");
  // The link can be found in the scan and has an id, but reading it by that id is refused as well.
  const Json read = call(tool_read, {{"document_id", id_of("leak.txt")}});
  EXPECT_TRUE(is_error(read));

  // Swapped for a pipe after the scan (still cached): searching goes on without waiting.
  fs::remove(my() / "inside.txt");
  // The scan still holds this name as an ordinary file, so the check has to be made again when the
  // file is opened, not only when the folder is scanned.
  ASSERT_EQ(::mkfifo((my() / "inside.txt").c_str(), 0600), 0);
  EXPECT_EQ(text_of(call(tool_search, {{"query", "zebra"}})), "No files match \"zebra\".");
}

TEST_F(DocumentTools, ReadsCloudAndResearchDocuments) {
  // The first document has the format code, which is stored with the extension txt. The second has
  // no name and is there for its failed download.
  cloud(Json::array({{{"document_id", "c1"}, {"name", "Cloud notes"}, {"format", "code"},
                      {"uploaded_at", "2024-05-01T10:20:30Z"}},
                     {{"document_id", "c2"}, {"format", "md"}}}),
        {{"c1", "int main() {}"}});
  vendor_.server().on("GET", "/qvl/warehouse/documents/c2/raw",
                      test::FakeReply::json(R"({"error": "not_found"})", 404));
  research({{"r1", "A paper", "", "txt"}, {"r2", "", "x", "txt"}});
  vendor_.server().on("GET", "/qvl/public/research/doc/r1/raw",
                      test::FakeReply{200, "Research text.", "application/octet-stream"});
  vendor_.server().on("GET", "/qvl/public/research/doc/r2/raw",
                      test::FakeReply::json(R"({"error": "gone"})", 500));
  struct Case {
    const char* id;
    std::string text;
    bool error;
  };
  // Read reports a failed cloud download with its HTTP status, where search would pass over it. An
  // empty id is treated like an unknown one.
  const Case cases[] = {
      {"c1", "# Cloud notes\n\nint main() {}", false},
      {"c2", "Couldn't download that cloud file: HTTP 404", true},
      {"r1", "# A paper\n\nResearch text.", false},
      {"nope", "No such document_id.", true},
      {"", "No such document_id.", true},
  };
  // The output is captured only to keep expected failures out of the test's own output; its text
  // is not checked.
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Json result = call(tool_read, {{"document_id", c.id}});
    EXPECT_EQ(is_error(result), c.error);
    EXPECT_EQ(text_of(result), c.text);
  }
  const Json failed = call(tool_read, {{"document_id", "r2"}});
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(is_error(failed));
  // Only the start is compared, so the reason given after it may change freely.
  EXPECT_EQ(text_of(failed).rfind("Couldn't download that research file: ", 0), 0u)
      << text_of(failed);
  // The cloud copy is named by its id, its upload time's last 16 characters and "txt".
  EXPECT_TRUE(fs::exists(home_.path() / ".cache" / "cloud" / "c1_-05-01T10_20_30Z.txt"));
}

TEST_F(DocumentTools, AskAnswersWithSourcesAndTheEngine) {
  use_ollama();
  // The reply arrives in two pieces and must come out joined, with nothing added between them.
  ollama_.answer_chat({"Rent rose ", "by 4% [doc:A.txt]."});
  put("A.txt", "rent rent rent rose");
  put("B.txt", "rent rose");
  const Json result = call(tool_ask, {{"question", "How did the rent change?"}});
  EXPECT_FALSE(is_error(result));
  // B.txt is named as a source although the reply cites only A.txt, so the list does not depend on
  // the citations in the answer.
  EXPECT_EQ(text_of(result),
            "Rent rose by 4% [doc:A.txt].\n\nSources: A.txt, B.txt\n"
            "(Answered with Ollama on this computer.)");
}

TEST_F(DocumentTools, AskPassesTheFirstTenTextIds) {
  use_ollama();
  ollama_.answer_chat({"ok"});
  std::vector<std::vector<std::string>> docs;
  Json ids = Json::array();
  for (int i = 1; i <= 12; ++i) {
    const std::string id = "r" + std::to_string(i);
    docs.push_back({id, "Paper " + std::to_string(i), "", "txt"});
    vendor_.server().on("GET", "/qvl/public/research/doc/" + id + "/raw",
                        test::FakeReply{200, "text " + id, "text/plain"});
    ids.push_back(id);
    // A number among the ids, placed after r3. It must be dropped before the first ten are taken:
    // if it used up a place, r10 would be the eleventh entry and would not be fetched.
    if (i == 3) ids.push_back(7);
  }
  research(docs);
  // The answer itself does not matter here. The downloads counted below show which ids were passed
  // on.
  call(tool_ask, {{"question", "what is in them"}, {"document_ids", ids}});
  for (int i = 1; i <= 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vendor_.count("/qvl/public/research/doc/r" + std::to_string(i) + "/raw"),
              i <= 10 ? 1u : 0u);
  }
}

TEST_F(DocumentTools, AskFailuresAreErrorResults) {
  put("A.txt", "rent");
  // No AI is ready and nobody is signed in: the answer asks to sign in.
  const Json signed_out = call(tool_ask, {{"question", "rent?"}});
  EXPECT_TRUE(is_error(signed_out));
  EXPECT_EQ(text_of(signed_out).rfind("Sign in with Google to ask for free", 0), 0u)
      << text_of(signed_out);
  testing::internal::CaptureStderr();
  // A text in place of the list makes the tool throw, so this case goes through the handler, which
  // adds the "Veltrada error: " prefix.
  const Json wrong = call_through_handler("veltrada_ask", {{"question", "x"}, {"document_ids", "A"}});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(text_of(wrong), "Veltrada error: document_ids must be a list");
}

}  // namespace
}  // namespace vt::mcp
