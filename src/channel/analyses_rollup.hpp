#pragma once
// The roll-up page over every channel analysed on this computer: a channel picker and three
// tabs (the next-videos card with the channel's numbers, its report pages in sandboxed frames,
// and one table of every video). The page is one self-contained file: its style and script
// are inline, the report pages travel inside it as frame sources, pictures are data addresses.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vt::channel {

using CsvRecord = std::map<std::string, std::string>;

struct RollupChannel {
  std::string name;              // the channel folder's name
  std::vector<CsvRecord> rows;   // the rows of its all-videos table
  std::int64_t time = 0;         // that file's modification time, seconds since the epoch
};

// Channel name → tab key (works, value, frames, compare) → a report page's whole HTML.
using RollupReports = std::map<std::string, std::map<std::string, std::string>>;
// A video's address → its first frame as a JPEG data address.
using FirstFrames = std::map<std::string, std::string>;

// Where the page's outward links go.
struct RollupLinks {
  std::string vendor = "https://veltrada.example";  // the vendor web service's own address
  std::string claude_code = "https://www.anthropic.com/claude-code";
  std::string promo_video = "https://www.youtube.com/results?search_query=montavo";
  std::string quoted_creator = "A creator we track";
};

// The whole page. Sorts the channels newest table first (equal times keep the given order).
std::string build_from(std::vector<RollupChannel> channels, const RollupReports& reports,
                       const FirstFrames& first_frames, const RollupLinks& links = {});

// The next-videos card of one channel, from its "works" and "compare" pages.
std::string next_card(const std::map<std::string, std::string>& reports,
                      const RollupLinks& links = {});

// The channel's overview data block: a div of class "ov" carrying the as-of date and the rows.
std::string overview(const std::string& name, const std::vector<CsvRecord>& rows,
                     const std::string& as_of, const FirstFrames& first_frames);

// The HTML with hover definitions put around the first plain-text occurrence of each key word.
std::string define(std::string_view html);

// The text a reader sees: no style or script, tags as spaces, references resolved, white space
// collapsed and trimmed.
std::string plain(std::string_view html);

// A table field as a number: "int" gives a whole number, "real" a decimal; 0 when empty or
// unreadable.
double num(std::string_view text, std::string_view kind);

// A ratio as text: 10 or more whole followed by "x", else one decimal and "x".
std::string fx(double ratio);

// The date of a moment in local time as "Mar 5, 2024" in every locale.
std::string as_of_date(std::int64_t seconds);

}  // namespace vt::channel
