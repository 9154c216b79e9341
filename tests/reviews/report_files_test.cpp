/*
 * Checks three report helpers: the rounding of percentages, the building of CSV text, and the
 * writing of a set of files into a folder. The first two are compared as returned values; the last
 * works in a temporary directory and reads its files back.
 */
#include "reviews/report_files.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace vt::reviews {
namespace {

TEST(ReportFiles, PercentagesRoundHalvesToEvenAndTakeNoneAsOne) {
  // A half goes to its even neighbour: 12.5 gives 12 and 13.5 gives 14. A whole of 0 is taken as
  // 1, so 3 of 0 is 300 percent.
  struct Case {
    double part, whole;
    long percent;
  } cases[] = {
      {1, 8, 12},  // 12.5
      {27, 200, 14},  // 13.5
      {3, 8, 38},  // 37.5
      {1, 3, 33}, {2, 3, 67}, {0, 0, 0}, {3, 0, 300}, {20, 20, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.part) + " of " + std::to_string(c.whole));
    EXPECT_EQ(percent(c.part, c.whole), c.percent);
  }
}

TEST(ReportFiles, CsvQuotesOnlyWhatNeedsItAndEndsRowsWithCrLf) {
  EXPECT_EQ(csv_table({"business", "review"},
                      {{"Ace, Inc.", "He said \"soon\""}, {"Bo", "line\nbreak"}, {"=SUM(A1)", ""}}),
            "business,review\r\n\"Ace, Inc.\",\"He said \"\"soon\"\"\"\r\nBo,\"line\nbreak\"\r\n"
            "=SUM(A1),\r\n");
  // Without rows there is nothing to take the columns from.
  EXPECT_EQ(csv_table({"trade", "complaint"}, {}), "business\r\n");
}

TEST(ReportFiles, WritesEveryFileWholeIntoANewFolder) {
  test::TempDir dir;
  const auto folder = dir.path() / "a" / "b";
  write_files(folder, {{"one.md", "# One\n"}, {"two.csv", "x\r\n"}});
  EXPECT_EQ(test::read_file(folder / "one.md"), "# One\n");
  EXPECT_EQ(test::read_file(folder / "two.csv"), "x\r\n");
  // The folder exists by now. one.md is replaced whole, and two.csv, absent from this list, stays,
  // so two entries are counted below.
  write_files(folder, {{"one.md", "# Again"}});
  EXPECT_EQ(test::read_file(folder / "one.md"), "# Again");
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.exists();
  EXPECT_EQ(entries, 2u);  // no temporary file is left behind
}

}  // namespace
}  // namespace vt::reviews
