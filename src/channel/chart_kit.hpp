#pragma once
// The two style sheets that the video report pages share. A page puts them unchanged, the
// report base sheet first, into its one `style` element and adds its own rules after them.
#include <string>
#include <string_view>

namespace vt::channel {

// The report base sheet: colour variables on the root, the page frame, headings, KPI tiles,
// cards and two-card rows, bar lists, theme boxes, small labels, question and topic grids,
// folding sections, and one-column layouts on viewports 820 px wide or narrower. Light only.
extern const std::string_view kReportBaseCss;

// The chart sheet: the chart colour variables on every `.viz` element (a dark set while the
// browser prefers a dark scheme and the root does not carry data-theme="light", which
// outranks the light set), then chart text, grid lines, legends, heat grids and number tiles.
// It begins with the dark rule.
extern const std::string_view kChartCss;

// The dark-scheme rule of the chart sheet on its own.
extern const std::string_view kChartDarkRule;

// A chart sheet with the dark rule: `sheet` unchanged when it already has a rule for
// "prefers-color-scheme", else the dark rule put directly in front of its first `.viz` rule
// (at the end when it has none). Applying it twice changes nothing more.
std::string with_dark_rule(std::string_view sheet);

}  // namespace vt::channel
