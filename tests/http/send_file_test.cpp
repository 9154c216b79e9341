#include "http/response.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace vt::server {
namespace {

TEST(SendFile, StreamsTheFileWithItsTypeAndTheSandboxWhereScriptCouldRun) {
  test::TempDir dir;
  struct Case {
    const char* name;
    bool sandbox;
    const char* type;
    bool sandboxed;
  };
  const Case cases[] = {
      {"page.html", true, "text/html", true},       {"pic.svg", true, "image/svg+xml", true},
      {"doc.xhtml", true, "application/xhtml+xml", true}, {"data.xml", true, "text/xml", true},
      {"page.html", false, "text/html", false},     {"paper.pdf", true, "application/pdf", false},
      {"blob", true, "application/octet-stream", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.sandbox ? " sandbox" : ""));
    const std::string body(kFileChunk + 17, 'a');  // more than one chunk
    test::write_file(dir / c.name, body);
    test::RecordingResponder out;
    send_file(out, dir / c.name, "", c.sandbox);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.header("Content-Type"), c.type);
    EXPECT_EQ(out.header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(out.body.size(), body.size());
    EXPECT_EQ(!out.header("Content-Security-Policy").empty(), c.sandboxed);
  }
}

TEST(SendFile, NamedPipesAndFoldersAreRefusedWithoutWaiting) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  test::RecordingResponder out;
  EXPECT_THROW(send_file(out, dir / "pipe"), std::system_error);
  EXPECT_THROW(send_file(out, dir.path()), std::system_error);
  EXPECT_THROW(send_file(out, dir / "missing"), std::system_error);
  EXPECT_FALSE(out.started());
}

}  // namespace
}  // namespace vt::server
