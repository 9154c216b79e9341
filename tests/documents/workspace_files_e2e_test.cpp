// The real program with a temporary workspace and user home directory: a new user adds the
// sample files, uploads, writes a note, browses home, links a folder and deletes into the trash.
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

TEST(WorkspaceFilesEndToEnd, NewUserAddsWritesBrowsesAndDeletes) {
  TempDir dir;
  // The path is made canonical because the home that browsing reports is later compared as text,
  // and a symbolic link in the temporary path would make the two differ.
  const fs::path user = fs::canonical(dir.path()) / "user";
  const fs::path home = user / "Veltrada";
  write_file(user / "Projects" / "plan.md", "plan");
  ServerProcess server({.home = home, .env = {{"HOME", user.string()}}});
  const int port = server.port();
  const std::pair<std::string, std::string> token{"X-VT-Token", server.token()};
  // Adds the token to the headers and expects status 200, so it suits only requests that should
  // succeed. The extra headers are taken by value, which keeps the token out of the caller's list.
  auto post = [&](const std::string& target, const std::string& body,
                  std::vector<std::pair<std::string, std::string>> more = {}) {
    more.push_back(token);
    const auto out = http_request(port, "POST", target, more, body);
    EXPECT_EQ(out.status, 200) << target << " " << out.body;
    return Json::parse(out.body);
  };

  // The samples travel beside the program.
  EXPECT_EQ(post("/qvl/local/sample", ""),
            (Json{{"ok", true}, {"added", 3}, {"folder", "Sample files"}}));
  const std::string upload(3 * 1048576 + 1, 'u');  // above the HTTP parser's default limit
  // The file name travels percent-encoded in the header, and %20 comes back as a space.
  EXPECT_EQ(post("/qvl/local/upload", upload, {{"X-Filename", "big%20upload.bin"}})["name"],
            "big upload.bin");
  const std::string note_id = post("/qvl/local/note", R"({"text": "# Hello", "name": "Hello"})")["id"];
  const Json linked = post("/qvl/local/folders", R"({"path": "~/Projects"})");
  EXPECT_EQ(linked["folders"][0]["label"], "Projects");

  const Json list = Json::parse(http_request(port, "GET", "/qvl/warehouse/documents").body);
  std::map<std::string, std::string> ids;
  for (const auto& d : list["documents"]) ids[d["name"]] = d["document_id"];
  // Three samples, the upload, the note and plan.md from the linked folder make six. The map is
  // keyed by name, so two documents of the same name would count once.
  EXPECT_EQ(ids.size(), 6u) << list.dump();
  EXPECT_EQ(ids["Hello.md"], note_id);
  EXPECT_EQ(fs::file_size(home / "My Veltrada" / "big upload.bin"), upload.size());

  const Json browsed = Json::parse(http_request(port, "GET", "/qvl/local/browse?path=~").body);
  EXPECT_EQ(browsed["home"], user.string());
  EXPECT_EQ(browsed["items"][0]["name"], "Projects");

  EXPECT_EQ(post("/qvl/warehouse/documents/" + note_id, R"({"op": "delete"})"),
            (Json{{"ok", true}}));
  EXPECT_EQ(post("/qvl/warehouse/folders", R"({"op": "delete", "path": "Projects"})"),
            (Json{{"ok", true}, {"unlinked", true}}));
  EXPECT_FALSE(fs::exists(home / "My Veltrada" / "Notes" / "Hello.md"));
  EXPECT_TRUE(fs::exists(user / "Projects" / "plan.md"));
  std::vector<std::string> trashed;
  for (const auto& e : fs::directory_iterator(home / ".trash")) trashed.push_back(e.path().filename());
  ASSERT_EQ(trashed.size(), 1u);
  // The time stamp takes 15 characters, eight digits, a dash and six digits, so the rest starts at
  // the dash before the name.
  EXPECT_EQ(trashed[0].substr(15), "-Hello.md");
  const Json after = Json::parse(http_request(port, "GET", "/qvl/warehouse/documents").body);
  // Of the six documents, the note went to the trash and plan.md left the listing with its folder,
  // though it is still on disk.
  EXPECT_EQ(after["documents"].size(), 4u);
}

}  // namespace
}  // namespace vt::test
