/*
 * Checks multipart form encoding from single pieces up to a whole request. The first tests pin the
 * bytes of a body, the shape of a boundary and the cleaning of file names. The last one posts a
 * file to a loopback server and parses what arrived, so sender and parser have to agree on the
 * format.
 */
#include "common/multipart.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/fake_http_server.hpp"
#include "support/fake_vendor.hpp"
#include "support/temp_dir.hpp"

namespace vt {
namespace {

TEST(Multipart, BodyIsLaidOutByteForByte) {
  // The boundary already starts with four dashes and each delimiter line puts two more in front,
  // so "----vtB" shows up with six; the closing one also gets two at the end.
  const std::string body =
      multipart::body("----vtB", {{"key", "k1"}, {"path", "a/b.csv"}}, "b.csv", "x\r\ny");
  EXPECT_EQ(body,
            "------vtB\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nk1\r\n"
            "------vtB\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\na/b.csv\r\n"
            "------vtB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.csv\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\nx\r\ny\r\n------vtB--\r\n");
}

TEST(Multipart, BoundaryIsTwentyFourRandomHexDigits) {
  const std::string first = multipart::new_boundary();
  EXPECT_TRUE(std::regex_match(first, std::regex("----vt[0-9a-f]{24}"))) << first;
  EXPECT_NE(first, multipart::new_boundary());
  EXPECT_EQ(multipart::content_type(first), "multipart/form-data; boundary=" + first);
}

TEST(Multipart, FileNamesLoseQuotesAndLineBreaks) {
  const struct {
    std::string name, expected;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"say \"hi\".txt", "say hi.txt"},
      {"a\r\nContent-Type: text/html\r\n.txt", "aContent-Type: text/html.txt"},
      {"line\nbreak\r.txt", "linebreak.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(multipart::header_file_name(c.name), c.expected);
  }
}

TEST(Multipart, PostFileStreamsTheFileAsTheBodyOfItsParts) {
  test::TempDir dir{"vt-multipart"};
  std::string data;
  // Because 7 is odd, i * 7 cut to a char runs through all 256 byte values, so the data holds zero
  // bytes, quotes and line breaks that must arrive unchanged.
  for (int i = 0; i < 300000; ++i) data += static_cast<char>(i * 7);  // larger than any buffer
  const auto file = dir.path() / "data.bin";
  std::ofstream(file, std::ios::binary) << data;

  test::FakeHttpServer server;
  server.on("POST", "/up", test::FakeReply::json(R"({"ok": true})"));
  const auto response = multipart::post_file(server.base_url() + "/up",
                                             {{"key", "k"}, {"path", "p"}}, "we\"ird\n.bin", file, 30);
  EXPECT_EQ(response.status, 200);
  const auto received = test::FakeVendor::parse_multipart(server.requests().at(0));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->fields, (std::map<std::string, std::string>{{"key", "k"}, {"path", "p"}}));
  EXPECT_EQ(received->file_name, "weird.bin");
  EXPECT_EQ(received->data, data);
}

}  // namespace
}  // namespace vt
