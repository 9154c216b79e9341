/*
 * Flattens a channel's video results into CSV text: each post becomes one row, its frame measures
 * are turned into cells, and the server's CSV writer joins the cells into lines. The header list
 * and the row list are matched by position alone, so a column must be added or moved in both.
 */
#include "channel/all_videos_csv.hpp"

#include "channel/overview_posts.hpp"
#include "channel/report_format.hpp"
#include "channel/report_numbers.hpp"
#include "formats/csv_text.hpp"

namespace vt::channel {
namespace {

// A frame value as a cell: empty when absent or null, True/False, whole numbers as they are,
// reals in their shortest form, texts as they are.
std::string frame_cell(const Json& frames, const char* key) {
  // is_number() is also true for whole numbers, so the integer test has to come first. Arrays and
  // objects give an empty cell.
  auto it = frames.find(key);
  if (it == frames.end() || it->is_null()) return {};
  if (it->is_boolean()) return it->get<bool>() ? "True" : "False";
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  if (it->is_number()) return shortest_real(it->get<double>());
  if (it->is_string()) return it->get<std::string>();
  return {};
}

// Gives the length of a list. An absent list gives "0", so unlike frame_cell it does not tell "not
// measured" from "none found".
std::string count_cell(const Json& frames, const char* key) {
  auto it = frames.find(key);
  return std::to_string(it != frames.end() && it->is_array() ? it->size() : 0);
}

}  // namespace

std::string csv_text(const Json& results) {
  std::string out = server::csv_line(
      {"url", "title", "posted", "views", "vs_usual", "text_source", "hook", "hook_type",
       "body", "body_types", "cta", "cta_type", "length_s", "cuts", "cuts_per_10s",
       "first_cut_s", "flashes", "face_first_frame", "words_first_frame", "loop"});
  for (const Post& post : make_posts(results)) {
    std::string body_types;
    for (const auto& type : post.body_types) {
      // The types keep their order: "proof" then "story" becomes "proof > story".
      if (!body_types.empty()) body_types += " > ";
      body_types += type;
    }
    const Json& f = post.frames;
    out += server::csv_line({post.url, post.title, post.posted, std::to_string(post.views),
                             shortest_real(round_half_even(post.x, 2)), post.source, post.hook,
                             post.hook_type, post.body, body_types, post.cta, post.cta_type,
                             frame_cell(f, "dur"), count_cell(f, "cuts"),
                             frame_cell(f, "cuts_per_10s"), frame_cell(f, "first_cut"),
                             count_cell(f, "flashes"), frame_cell(f, "face_first_frame"),
                             frame_cell(f, "text_words_first_frame"), frame_cell(f, "loop")});
  }
  return out;
}

}  // namespace vt::channel
