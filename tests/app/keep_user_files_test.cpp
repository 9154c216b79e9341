// Every writer of the workspace against the user's own files: a file it replaces keeps its mode
// and is replaced whole, a file of the name it wants stays and the new content takes a free name,
// and a write that fails in the middle (a full disk) leaves the user's file as it was, with no
// temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/json_io.hpp"
#include "dataprep/engine/engine.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/store/store_folder.hpp"
#include "documents/workspace_files_fixture.hpp"
#include "support/fake_vendor.hpp"
#include "support/write_limit.hpp"
#include "workspace/account_secrets.hpp"

namespace vt::server {
namespace {

constexpr off_t kDiskRoom = 64 * 1024;                 // a write beyond this fails
const std::string kTooBig(4 * kDiskRoom, 'z');         // a payload that cannot fit

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool holds_keys(const std::string& text, std::initializer_list<const char*> keys) {
  const auto parsed = json_io::parse(text);
  if (!parsed || !parsed->is_object()) return false;
  return std::all_of(keys.begin(), keys.end(), [&](const char* key) { return parsed->contains(key); });
}

class KeepUserFiles : public WorkspaceFiles {
 protected:
  void SetUp() override {
    WorkspaceFiles::SetUp();
    Environment e = env();
    e.remote = vendor_.base_url();
    initialise(std::move(e));
    dataprep::set_home_folder(home_);
    dataprep::use_secret_backend(dataprep::no_secret_backend());
  }
  void TearDown() override {
    dataprep::set_home_folder({});
    WorkspaceFiles::TearDown();
  }

  // A flow whose last step writes `rows` (the big ones do not fit the disk) to `target`.
  bool run_flow_to(const fs::path& target, const char* mode, bool big) {
    const std::string query =
        big ? "SELECT range AS a, repeat('x', 200) AS b FROM range(5000)" : "SELECT 1 AS a, 'x' AS b";
    const Json flow = {
        {"activities",
         {{{"operatorId", "in"}, {"type", "rows"}, {"settings", {{"rows", {{{"n", 1}}}}}}},
          {{"operatorId", "q"}, {"type", "sql"}, {"dependencies", {"in"}}, {"settings", {{"query", query}}}},
          {{"operatorId", "out"},
           {"type", "file_write"},
           {"dependencies", {"q"}},
           {"settings", {{"path", target.string()}, {"mode", mode}}}}}}};
    const Json result = dataprep::Engine(base_.path() / "work").run(flow);
    return result["ok"] == true;
  }

  test::FakeVendor vendor_;
};

struct Writer {
  std::string name;
  fs::path file;                 // the user's file the writer meets
  std::string before;            // its content
  std::string claimed;           // the free name a writer that never replaces takes; "" otherwise
  std::function<bool(bool big)> write;                     // true when the writer reports success
  std::function<bool(const std::string& text)> new_text;   // the content written by a small write
  mode_t widest = 07777;  // secret files are made owner-only, never wider
};

TEST_F(KeepUserFiles, NoWriterOverwritesWidensOrTearsTheUsersFile) {
  const auto words = [](const std::string& expected) {
    return [expected](const std::string& text) { return text == expected; };
  };
  const fs::path notes = my() / "Notes";
  const std::vector<Writer> writers = {
      {"note save", notes / "diary.md", "my own words", "",
       [&](bool big) {
         shared::reset_scan_cache();
         const std::string id = id_of("diary.md");
         return post_json("/qvl/local/note", Json{{"text", big ? kTooBig : "new words"}, {"id", id}}).status == 200;
       },
       words("new words")},
      {"new note of the same name", notes / "diary.md", "my own words", "diary 2.md",
       [&](bool big) {
         return post_json("/qvl/local/note", Json{{"text", big ? kTooBig : "new words"}, {"name", "diary"}}).status ==
                200;
       },
       words("new words")},
      {"research save", notes / "diary.md", "my own words", "diary (2).md",
       [&](bool big) {
         vendor_.server().on("GET", "/qvl/public/research/doc/diary/raw",
                             test::FakeReply::typed(200, big ? kTooBig : "# saved", "text/markdown"));
         return post("/qvl/local/feed/save", R"({"ids": ["diary"], "folder": "Notes"})").json()["saved"] == 1;
       },
       words("# saved")},
      {"upload", my() / "report.csv", "a,b\n0,mine\n", "report (2).csv",
       [&](bool big) {
         return post("/qvl/local/upload", big ? kTooBig : "uploaded", {{"X-Filename", "report.csv"}}).status == 200;
       },
       words("uploaded")},
      {"add", my() / "report.csv", "a,b\n0,mine\n", "report (2).csv",
       [&](bool big) {
         const fs::path source = user() / (big ? "big" : "small") / "report.csv";
         return post_json("/qvl/local/add", Json{{"paths", {source.string()}}}).status == 200;
       },
       words("added")},
      {"flow output replace", my() / "out.csv", "a,b\n0,mine\n", "",
       [&](bool big) { return run_flow_to(my() / "out.csv", "replace", big); }, words("a,b\n1,x\n")},
      {"flow output append", my() / "out.csv", "a,b\n0,mine\n", "",
       [&](bool big) { return run_flow_to(my() / "out.csv", "append", big); }, words("a,b\n0,mine\n1,x\n")},
      {"settings", home_ / "config.json", R"({"folders": [], "mine": "kept"})", "",
       [&](bool big) {
         update_config([&](Json& cfg) { cfg["backup"] = {{"note", big ? kTooBig : "small"}}; });
         return true;
       },
       [](const std::string& text) { return holds_keys(text, {"mine", "backup"}); }},
      {"account secrets", home_ / "secrets.json", R"({"google_key": "g-123"})", "",
       [&](bool big) {
         update_secrets([&](Json& secrets) { secrets[kAnthropicKey] = big ? kTooBig : "sk-new"; });
         return true;
       },
       [](const std::string& text) { return holds_keys(text, {"google_key", "anthropic_key"}); }, 0600},
      {"data-prep secrets", home_ / ".dataprep" / "secrets.json", R"({"flow_old_a_password": "kept"})", "",
       [&](bool big) {
         dataprep::set_secret("flow_new_a_password", big ? kTooBig : "pw-new");
         return true;
       },
       [](const std::string& text) { return holds_keys(text, {"flow_old_a_password", "flow_new_a_password"}); },
       0600},
  };
  put(user() / "small" / "report.csv", "added");
  put(user() / "big" / "report.csv", kTooBig);

  enum class Situation { owner_only, same_name, full_disk };
  const std::pair<Situation, const char*> situations[] = {
      {Situation::owner_only, "existing file with mode 0600"},
      {Situation::same_name, "existing file of the same name"},
      {Situation::full_disk, "a write that fails in the middle"},
  };
  for (const auto& writer : writers) {
    for (const auto& [situation, situation_name] : situations) {
      SCOPED_TRACE(writer.name + ", " + situation_name);
      const fs::path folder = writer.file.parent_path();
      fs::remove_all(folder);
      put(writer.file, writer.before);
      if (situation == Situation::owner_only) ASSERT_EQ(::chmod(writer.file.c_str(), 0600), 0);
      const mode_t mode = mode_of(writer.file);

      bool reported = false;
      try {
        if (situation == Situation::full_disk) {
          ::testing::internal::CaptureStderr();  // the writers' failure lines
          {
            const test::WriteLimit full_disk(kDiskRoom);
            reported = writer.write(true);
          }
          ::testing::internal::GetCapturedStderr();
        } else {
          reported = writer.write(false);
        }
      } catch (const std::exception&) {
        if (situation == Situation::full_disk) ::testing::internal::GetCapturedStderr();
        reported = false;
      }

      const bool written = situation != Situation::full_disk;
      EXPECT_EQ(reported, written);
      const std::string text = test::read_file(writer.file);
      if (written && writer.claimed.empty()) {
        EXPECT_TRUE(writer.new_text(text)) << text;
      } else {
        EXPECT_EQ(text, writer.before) << "the user's file is kept whole";
      }
      EXPECT_EQ(mode_of(writer.file), written ? (mode & writer.widest) : mode);
      // The folder holds the user's file, the new file under its free name when one was made,
      // and nothing else of that name: no temporary or half-written file is left.
      std::set<std::string> expected = {writer.file.filename().string()};
      if (written && !writer.claimed.empty()) {
        expected.insert(writer.claimed);
        EXPECT_TRUE(writer.new_text(test::read_file(folder / writer.claimed)));
      }
      std::set<std::string> found;
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(writer.file.filename().string()) != std::string::npos || name == writer.claimed)
          found.insert(name);
      }
      EXPECT_EQ(found, expected);
    }
  }
}

}  // namespace
}  // namespace vt::server
