/*
 * Checks the bytes of a multipart/form-data body and the content type that announces its boundary.
 * Since the boundary differs from call to call, the layout test first takes it out of the content
 * type and then builds the expected body around it.
 */
#include "common/multipart.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vt::multipart {
namespace {

TEST(Multipart, LaysOutFieldsInOrderThenTheFile) {
  const Body body = build({{"key", "k1"}, {"caption", "Hi"}}, "up_abc123.mp4", "BYTES");
  std::smatch found;
  ASSERT_TRUE(std::regex_match(body.content_type, found,
                               std::regex("multipart/form-data; boundary=(----vt[0-9a-f]{24})")));
  const std::string b = found[1];
  // Each delimiter is the announced boundary with two more dashes in front, and the last one also
  // has two behind.
  EXPECT_EQ(body.bytes,
            "--" + b + "\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nk1\r\n" + "--" + b +
                "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\nHi\r\n" + "--" + b +
                "\r\nContent-Disposition: form-data; name=\"file\"; " +
                "filename=\"up_abc123.mp4\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                "BYTES\r\n--" + b + "--\r\n");
}

TEST(Multipart, FileNameCannotCloseItsQuoteOrAddAHeader) {
  const Body body = build({}, "a\"b\r\nX-Evil: 1.mp4", "");
  // The quote and the line break are dropped and the rest is kept, so the name stays inside one
  // quoted value.
  EXPECT_NE(body.bytes.find("filename=\"abX-Evil: 1.mp4\""), std::string::npos);
  EXPECT_EQ(body.bytes.find("\r\nX-Evil"), std::string::npos);
}

TEST(Multipart, EachBodyHasAFreshBoundary) {
  EXPECT_NE(build({}, "f", "").content_type, build({}, "f", "").content_type);
}

}  // namespace
}  // namespace vt::multipart
