/*
 * Checks how a publish request from the page becomes a render request to the app and a form for
 * the vendor. The upload id is tested first because it becomes part of the render path; the
 * remaining JSON supplies the query and the form fields. The functions are called directly with
 * small inputs, so no server or app is involved.
 */
#include "companion/video_publish.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::companion {
namespace {

// The rule covers the whole string: "up_" and then 6 to 40 lower-case hexadecimal digits. The
// cases sit on both sides of each limit, and text before or after an otherwise good id makes it
// invalid.
TEST(VideoPublish, AcceptsOnlyWellFormedUploadIds) {
  struct Case {
    const char* id;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"up_abc123", true},
      {"up_0123456789abcdef0123456789abcdef01234567", true},    // 40 digits
      {"up_abc12", false},                                      // 5 digits
      {"up_0123456789abcdef0123456789abcdef012345678", false},  // 41 digits
      {"up_ABC123", false},
      {"up_abc12g", false},
      {"xup_abc123", false},
      {"up_abc123 ", false},
      {"up_abc123/../x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_upload_id(c.id), c.valid);
  }
}

// A missing "vertical" means a vertical video, while a value that is present counts by its truth:
// null, 0 and empty text all leave fmt empty. The & and = in the bed must be encoded, or they
// would start a parameter of their own.
TEST(VideoPublish, RenderAsksForTheBedAndTheFormat) {
  struct Case {
    const char* name;
    Json body;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"vertical absent", Json::object(), "/upmedia/up_abc123?bed=&fmt=v"},
      {"vertical true", Json{{"vertical", true}}, "/upmedia/up_abc123?bed=&fmt=v"},
      {"vertical false", Json{{"vertical", false}}, "/upmedia/up_abc123?bed=&fmt="},
      {"vertical null", Json{{"vertical", nullptr}}, "/upmedia/up_abc123?bed=&fmt="},
      {"vertical 0", Json{{"vertical", 0}}, "/upmedia/up_abc123?bed=&fmt="},
      {"vertical empty", Json{{"vertical", ""}}, "/upmedia/up_abc123?bed=&fmt="},
      {"bed encoded", Json{{"bed", "lo fi&x=1"}}, "/upmedia/up_abc123?bed=lo%20fi%26x%3D1&fmt=v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_target("up_abc123", c.body), c.target);
  }
}

// Fields are read by position, so their order is part of the check. The caption is cut from 3000
// to 2200 characters, the batch from 100 to 80, and the time to its first 16 characters, which
// drops the seconds and the zone.
TEST(VideoPublish, UploadFieldsAreCutAndDefaulted) {
  const std::string long_caption(3000, 'c');
  std::string accented_batch;
  for (int i = 0; i < 100; ++i) accented_batch += "\xc3\xa9";  // é, two bytes each
  const auto fields = upload_fields("key-1", Json{{"caption", long_caption},
                                                  {"campaign", ""},
                                                  {"batch", accented_batch},
                                                  {"when", "2026-01-02T10:30:00Z"}});
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0], std::make_pair(std::string("key"), std::string("key-1")));
  EXPECT_EQ(fields[1].first, "caption");
  EXPECT_EQ(fields[1].second, std::string(2200, 'c'));
  EXPECT_EQ(fields[2].second, "From the app");
  EXPECT_EQ(fields[3].second.size(), 160u);  // 80 characters, not 80 bytes
  EXPECT_EQ(fields[4].second, "2026-01-02T10:30");
  EXPECT_EQ(upload_fields("k", Json::object())[2].second, "From the app");
}

}  // namespace
}  // namespace vt::companion
