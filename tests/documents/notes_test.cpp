/*
 * Exercises note saving from three sides: the function that cleans a name, the POST route, and
 * direct calls from several threads. A request without an id creates a file in the Notes folder
 * under My Veltrada; one with an id overwrites that document, and a name sent along asks for a
 * rename. Ids are derived from the file's path, so a rename yields a new id that the caller must
 * use from then on. Results are compared with the files on disk as well as with the answers.
 */
#include "documents/notes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "documents/workspace_files_fixture.hpp"

namespace vt::server {
namespace {

using Notes = WorkspaceFiles;

// Refused and control characters are dropped, not replaced, so the words on both sides run
// together. Dots and spaces are stripped from the ends in any mix, and a reserved device name gets
// Note in front. When nothing is left the result is empty, and the save falls back to an untitled
// name.
TEST(NoteNames, CleaningKeepsNamesSafeAndListed) {
  struct Case {
    const char* name;
    const char* raw;
    const char* expected;
  };
  // The literal with the unicode spaces is split before café because a hex escape takes in every
  // hex digit that follows, and c and a are hex digits.
  const Case cases[] = {
      {"plain", "Meeting notes", "Meeting notes"},
      {"refused characters", "a/b:c?", "abc"},
      {"every refused character", "<x>:\"/\\|?*y", "xy"},
      {"control characters", "line\none\ttab\x01", "lineonetab"},
      {"white space at the ends", "  padded \t", "padded"},
      {"unicode spaces at the ends", "\xC2\xA0" "café\xE3\x80\x80", "café"},
      {"trailing dots and spaces", "draft. . ", "draft"},
      {"leading dots", "..plan", "plan"},
      {"leading dot then space", ". plan", "plan"},
      {"only dots", "...", ""},
      {"reserved name", "CON", "Note CON"},
      {"reserved in lower case", "lpt1", "Note lpt1"},
      {"reserved COM with digit", "com9", "Note com9"},
      {"not reserved: longer", "CONSOLE", "CONSOLE"},
      {"not reserved: COM without digit", "COMX", "COMX"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notes::clean_note_name(c.raw), c.expected);
  }
  // Cut to 120 characters, counted as characters rather than bytes.
  std::string long_name;
  for (int i = 0; i < 130; ++i) long_name += "é";
  const std::string cut = notes::clean_note_name(long_name);
  // Each é takes two bytes in UTF-8, so 120 characters make 240 bytes; a cut at 120 bytes would
  // leave 60 characters.
  EXPECT_EQ(cut.size(), 240u);
}

TEST_F(Notes, NewNotesTakeTheFirstFreeNameAndAreListedAtOnce) {
  struct Case {
    Json request;
    const char* file;
  };
  // The order matters, since each save leaves its file behind: by the last case three untitled
  // notes exist, so the next free name is Untitled note 4.md. Names are cleaned before a free one
  // is sought, which is how three dots become an untitled note.
  const Case cases[] = {
      {{{"text", "one"}}, "Untitled note.md"},
      {{{"text", "two"}}, "Untitled note 2.md"},
      {{{"text", "three"}, {"name", ""}}, "Untitled note 3.md"},
      {{{"text", "named"}, {"name", "Plan"}}, "Plan.md"},
      {{{"text", "named again"}, {"name", "Plan"}}, "Plan 2.md"},
      {{{"text", "reserved"}, {"name", "CON"}}, "Note CON.md"},
      {{{"text", "dotted"}, {"name", ".hidden"}}, "hidden.md"},
      {{{"text", "only dots"}, {"name", "..."}}, "Untitled note 4.md"},
  };
  scan();  // a cached listing that the saves must not leave stale
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto out = post_json("/qvl/local/note", c.request);
    ASSERT_EQ(out.status, 200) << out.body;
    const Json answer = out.json();
    EXPECT_EQ(answer["ok"], true);
    const fs::path file = my() / "Notes" / c.file;
    EXPECT_EQ(test::read_file(file), c.request["text"].get<std::string>());
    EXPECT_EQ(answer["id"], doc_id(file.string()));
    EXPECT_EQ(id_of(c.file), answer["id"]);  // the very next listing shows it
    EXPECT_EQ(local_path(answer["id"]), file);
  }
  // Only the notes are there: no temporary file is left, and none would be listed.
  EXPECT_EQ(names_in(my() / "Notes").size(), std::size(cases));
}

TEST_F(Notes, SavingByIdReplacesTheTextAndRenames) {
  put(my() / "Notes" / "Draft.md", "old");
  put(my() / "Notes" / "Taken.md", "other note");
  const std::string id = id_of("Draft.md");
  ASSERT_FALSE(id.empty());

  // The spaces around the id are ignored, while the text is written byte for byte with its mixed
  // line endings.
  auto out = post_json("/qvl/local/note", Json{{"text", "line 1\r\nline 2\n"}, {"id", " " + id + " "}});
  ASSERT_EQ(out.status, 200);
  EXPECT_EQ(out.json()["id"], id);
  EXPECT_EQ(test::read_file(my() / "Notes" / "Draft.md"), "line 1\r\nline 2\n");

  // Onto another note's name: the note keeps its old name and id.
  out = post_json("/qvl/local/note", Json{{"text", "v2"}, {"id", id}, {"name", "Taken"}});
  ASSERT_EQ(out.status, 200);
  EXPECT_EQ(out.json()["id"], id);
  EXPECT_EQ(test::read_file(my() / "Notes" / "Taken.md"), "other note");
  EXPECT_EQ(test::read_file(my() / "Notes" / "Draft.md"), "v2");

  // To a free name: the file moves, keeps its extension, and the new id resolves at once.
  out = post_json("/qvl/local/note", Json{{"text", "v3"}, {"id", id}, {"name", "Final: plan?"}});
  ASSERT_EQ(out.status, 200);
  // The colon and question mark are cleaned out of the requested name, and .md comes from the old
  // file.
  const fs::path renamed = my() / "Notes" / "Final plan.md";
  EXPECT_FALSE(fs::exists(my() / "Notes" / "Draft.md"));
  EXPECT_EQ(test::read_file(renamed), "v3");
  const std::string new_id = out.json()["id"];
  EXPECT_EQ(new_id, doc_id(renamed.string()));
  EXPECT_EQ(local_path(new_id), renamed);

  out = post_json("/qvl/local/note", Json{{"text", "v4"}, {"id", new_id}, {"done", true}});
  ASSERT_EQ(out.status, 200);
  EXPECT_EQ(id_of("Final plan.md"), new_id);
  EXPECT_EQ(test::read_file(renamed), "v4");
}

TEST_F(Notes, RefusalsAndFailures) {
  const fs::path linked = outside("linked");
  put(linked / "theirs.md", "their note");
  save_config(Json{{"folders", Json::array({Json{{"path", linked.string()}}})}});
  put(my() / "table.csv", "a,b");
  put(my() / "Upper.TXT", "text");
  // The config and files were written without going through the routes, so the cached scan is
  // dropped before id_of looks up ids for the table below.
  shared::reset_scan_cache();

  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {"no text", R"({"name": "x"})", 400, R"({"error": "bad_text"})"},
      {"text not a string", R"({"text": 5})", 400, R"({"error": "bad_text"})"},
      {"unknown id", R"({"text": "x", "id": "loc_0000000000000000"})", 404,
       R"({"error": "not_found"})"},
      {"note of a linked folder", Json{{"text", "x"}, {"id", id_of("theirs.md")}}.dump(), 403,
       R"({"error": "read_only", "message": "This file can't be edited here."})"},
      {"csv of the My folder", Json{{"text", "x"}, {"id", id_of("table.csv")}}.dump(), 403,
       R"({"error": "read_only", "message": "This file can't be edited here."})"},
      {"body not JSON", "not json", 500, R"({"error": "failed"})"},
      {"body a list", "[1]", 500, R"({"error": "failed"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = post("/qvl/local/note", c.body);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.body, c.answer);
  }
  EXPECT_EQ(test::read_file(linked / "theirs.md"), "their note");
  EXPECT_EQ(test::read_file(my() / "table.csv"), "a,b");
  // No refusal may create the Notes folder. It must also be absent for the later step that puts a
  // plain file at that path.
  EXPECT_FALSE(fs::exists(my() / "Notes"));

  // Extensions are compared in any case.
  const auto upper = post_json("/qvl/local/note", Json{{"text", "edited"}, {"id", id_of("Upper.TXT")}});
  EXPECT_EQ(upper.status, 200);
  EXPECT_EQ(test::read_file(my() / "Upper.TXT"), "edited");

  // A note that cannot be written.
  put(my() / "Notes", "a file where the folder should be");
  // A plain file in the folder's place makes the save fail even for root, whom a read-only folder
  // would not stop.
  const auto failed = post_json("/qvl/local/note", Json{{"text", "lost?"}});
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, R"({"error": "save_failed", "message": "Could not save."})");

  // Without the token nothing is written.
  const auto refused = test::dispatch(
      test::make_request("POST", "/qvl/local/note", kPort, "", R"({"text": "x"})"));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"error": "bad_token"})");
}

TEST_F(Notes, ConcurrentSavesOfOneNoteLeaveOneWholeVersion) {
  put(my() / "Notes" / "Busy.md", "start");
  const std::string id = id_of("Busy.md");
  std::vector<std::string> versions;
  // Each version is one letter, from a to h, repeated 20000 times, so a file that was cut short or
  // mixed from two writes would equal none of them.
  for (int i = 0; i < 8; ++i) versions.push_back(std::string(20000, static_cast<char>('a' + i)));
  std::vector<std::thread> threads;
  for (const auto& text : versions)
    threads.emplace_back([&, text] {
      EXPECT_EQ(notes::note_save(Json{{"text", text}, {"id", id}}).status, 200);
    });
  for (auto& t : threads) t.join();
  const std::string kept = test::read_file(my() / "Notes" / "Busy.md");
  EXPECT_NE(std::find(versions.begin(), versions.end(), kept), versions.end());
  // The eight saves must leave neither temporary files nor numbered copies beside the note.
  EXPECT_EQ(names_in(my() / "Notes"), std::vector<std::string>{"Busy.md"});
}

}  // namespace
}  // namespace vt::server
