#pragma once
// The roll-up page's inline script: tabs and channel picker, in-page links, each channel's
// drawn overview (numbers, best video, winners or worst, views by date, heat-shaded table),
// the chart read-out, column sorting and the promo dialog. It fetches nothing and stores
// nothing; it navigates only on a click.
#include <string>
#include <string_view>

namespace vt::channel {

// The script with the vendor's address and the promo video's address written in.
std::string rollup_script(std::string_view vendor, std::string_view promo_video);

}  // namespace vt::channel
