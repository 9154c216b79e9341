#pragma once
// The roll-up page's one style sheet: the page, picker, tabs, tables, report frames, the
// next-videos card, hover definitions and everything its script draws, the promo dialog
// included.
#include <string_view>

namespace vt::channel {

std::string_view rollup_style();

}  // namespace vt::channel
