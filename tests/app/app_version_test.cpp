#include "app/app_version.hpp"

#include <gtest/gtest.h>

#include "app/update_files.hpp"
#include "support/temp_dir.hpp"

namespace vt::app {
namespace {

TEST(AppVersion, VersionsCompareAsDottedWholeNumbers) {
  struct Case {
    const char* version;
    const char* than;
    bool newer;
  };
  const Case cases[] = {
      {"1.2.0", "1.2", true},   {"1.2", "1.2.0", false},  {"1.10", "1.9", true},
      {"1.9", "1.10", false},   {"2", "1.99.99", true},   {"1.2.3", "1.2.3", false},
      {"01.2", "1.2", false},   {"1.02", "1.1", true},    {"0.0.1", "0.0.0", true},
      {"99999999999999999999999", "99999999999999999999998", true},
      {"1.3b", "0.0.0", false}, {"1..2", "0", false},     {"", "0.0.0", false},
      {"1.2.", "1.1", false},   {".1", "0", false},       {"-1", "0", false},
      {" 1.2", "1.1", false},   {"9/../../x", "0.0.0", false},
      {"0.0.1", "not a version", true},  // the bad text counts as 0
      {"0", "junk", false},              // ... which no single 0 exceeds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " than " + c.than);
    EXPECT_EQ(is_newer(c.version, c.than), c.newer);
  }
}

TEST(AppVersion, OnlyDottedWholeNumbersMayNameAnInstaller) {
  for (const char* good : {"0", "1.4.2", "10.0.0.1"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(is_version_text(good));
    EXPECT_EQ(installer_path("/u", good), std::string("/u/Veltrada-Setup-") + good);
  }
  for (const char* bad : {"", "1.", ".1", "1..2", "1.3b", "9.9/../../x", "../1", "1 ", "1.2\n",
                          "v1", "1.2.3-beta"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_version_text(bad));
    EXPECT_THROW(installer_path("/u", bad), std::invalid_argument);
  }
}

TEST(AppVersion, TheVersionFileIsTrimmedAndAMissingOneGivesZeros) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    const char* version;
  };
  const Case cases[] = {
      {"a plain file", "1.4.2\n", "1.4.2"},
      {"white space around", " \t2.0\r\n\n", "2.0"},
      {"no file", nullptr, "0.0.0"},
      {"an empty file", "", "0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    if (c.content) test::write_file(dir / "version.txt", c.content);
    EXPECT_EQ(app_version(dir.path()), c.version);
  }
}

}  // namespace
}  // namespace vt::app
