#include "channel/chart_kit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::channel {
namespace {

std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ChartKit, ChartSheetBeginsWithTheDarkRuleThatOutranksTheLightOne) {
  EXPECT_EQ(kChartCss.substr(0, kChartDarkRule.size()), kChartDarkRule);
  EXPECT_NE(kChartDarkRule.find(":root:where(:not([data-theme=\"light\"])) .viz{"),
            std::string_view::npos);
  // The light set follows directly, so that the dark rule sits in front of the first .viz rule.
  EXPECT_EQ(kChartCss.substr(kChartDarkRule.size(), 5), ".viz{");
  EXPECT_EQ(occurrences(kChartCss, "prefers-color-scheme"), 1u);
}

TEST(ChartKit, CompletingTheChartSheetAddsTheDarkRuleOnce) {
  std::string light(kChartCss.substr(kChartDarkRule.size()));
  ASSERT_EQ(light.find("prefers-color-scheme"), std::string::npos);
  std::string completed = with_dark_rule(light);
  EXPECT_EQ(completed, kChartCss);
  EXPECT_EQ(with_dark_rule(completed), completed);
  EXPECT_EQ(with_dark_rule(kChartCss), kChartCss);

  // The dark rule goes in front of the first .viz rule, after whatever comes before it.
  std::string led = "body{margin:0}\n" + light;
  std::string led_completed = with_dark_rule(led);
  EXPECT_EQ(led_completed, "body{margin:0}\n" + std::string(kChartDarkRule) + light);
  // A sheet that already holds a dark-scheme rule of its own stays as it is.
  std::string own = "@media (prefers-color-scheme: dark){.viz{--v-ink:#fff}}\n" + light;
  EXPECT_EQ(with_dark_rule(own), own);
}

TEST(ChartKit, SheetsLoadNothingAndAreSafeInsideAStyleElement) {
  for (std::string_view sheet : {kReportBaseCss, kChartCss}) {
    EXPECT_EQ(sheet.find("url("), std::string_view::npos);
    EXPECT_EQ(sheet.find("@import"), std::string_view::npos);
    EXPECT_EQ(sheet.find("</"), std::string_view::npos);  // safe inside a style element
  }
}

}  // namespace
}  // namespace vt::channel
