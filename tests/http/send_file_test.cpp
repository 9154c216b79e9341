/*
 * Runs send_file on real files in a temporary folder and records the answer it gives. The tests
 * cover the content type and length, the security policy added for documents that can run script,
 * the charset given to text, and paths that are not regular files. Files longer than kFileChunk
 * make sure that sending, and the look at the text's encoding, hold across the border between two
 * pieces.
 */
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
    // Whether a Content-Security-Policy must be present; its text is not compared. A PDF gets none
    // even when the sandbox is asked for, and a page gets none when it isn't.
    bool sandboxed;
  };
  const Case cases[] = {
      {"page.html", true, "text/html; charset=utf-8", true},
      {"pic.svg", true, "image/svg+xml; charset=utf-8", true},
      {"doc.xhtml", true, "application/xhtml+xml; charset=utf-8", true},
      {"data.xml", true, "text/xml; charset=utf-8", true},
      {"page.html", false, "text/html", false},     {"paper.pdf", true, "application/pdf", false},
      {"blob", true, "application/octet-stream", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.sandbox ? " sandbox" : ""));
    // The letters are plain ASCII, so the same body serves every type in the table.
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

// A document's text is declared UTF-8 only when its bytes are: a Latin-1 file is left for the
// browser to guess, and a character cut by the end of the first piece does not count as broken.
TEST(SendFile, DocumentTextCarriesTheCharsetWhenItReadsAsUtf8) {
  test::TempDir dir;
  // The two bytes of the last letter are split: 0xC3 is the last byte of the first piece and 0xA9
  // the first byte of the next.
  const std::string cut_at_piece = std::string(kFileChunk - 1, 'a') + "\xC3\xA9 tail";
  struct Case {
    const char* name;
    std::string bytes;
    bool sandbox;
    const char* type;
  };
  // A cut letter is excused only at the end of the first piece: truncated.txt ends in the same
  // 0xC3, but there the file is over, so it counts as broken. In big-bad-lead.txt the last byte of
  // the piece is 0xF8, which can't begin any UTF-8 character, so the cut doesn't excuse it either.
  // The 0xC0 0xAF in overlong.txt is a two-byte form of a one-byte character, which UTF-8 forbids.
  const Case cases[] = {
      {"names.txt", "Chlo\xC3\xA9", true, "text/plain; charset=utf-8"},
      {"names.csv", "name\nChlo\xC3\xA9\n", true, "text/csv; charset=utf-8"},
      {"notes.md", "# Caf\xC3\xA9", true, "text/markdown; charset=utf-8"},
      {"data.json", "{\"n\": \"\xE2\x82\xAC\"}", true, "application/json; charset=utf-8"},
      {"latin1.txt", "Chlo\xE9", true, "text/plain"},
      {"overlong.txt", "a\xC0\xAF", true, "text/plain"},
      {"truncated.txt", "Chlo\xC3", true, "text/plain"},
      {"empty.txt", "", true, "text/plain"},
      {"big.txt", cut_at_piece, true, "text/plain; charset=utf-8"},
      {"big-latin1.txt", std::string(kFileChunk - 10, 'a') + "\xE9 tail and more", true, "text/plain"},
      {"big-bad-lead.txt", std::string(kFileChunk - 1, 'a') + "\xF8 tail", true, "text/plain"},
      {"picture.png", "Chlo\xC3\xA9", true, "image/png"},
      {"page.css", "a{}", false, "text/css"},  // the page's own files keep their plain type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(dir / c.name, c.bytes);
    test::RecordingResponder out;
    send_file(out, dir / c.name, "", c.sandbox);
    EXPECT_EQ(out.header("Content-Type"), c.type);
    // The bytes go out unchanged whatever the encoding; only the declared type differs.
    EXPECT_EQ(out.body, c.bytes);
    EXPECT_EQ(out.header("Content-Length"), std::to_string(c.bytes.size()));
  }
}

TEST(SendFile, NamedPipesAndFoldersAreRefusedWithoutWaiting) {
  test::TempDir dir;
  // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
  // plain open would hang the test.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  test::RecordingResponder out;
  EXPECT_THROW(send_file(out, dir / "pipe"), std::system_error);
  EXPECT_THROW(send_file(out, dir.path()), std::system_error);
  EXPECT_THROW(send_file(out, dir / "missing"), std::system_error);
  // The exception comes before any status or header is sent, so a caller is still free to answer
  // with an error.
  EXPECT_FALSE(out.started());
}

}  // namespace
}  // namespace vt::server
