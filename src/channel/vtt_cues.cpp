/*
 * Turns caption text into cues that do not repeat words. The bytes are first cleaned so that lines
 * end in "\n" alone, then gathered into blocks that end at an empty line. Each block gives a start
 * time and one line of words, which is compared with the words of the last block that brought
 * something new. That remembered line is the only state carried between blocks, so they must be
 * handled in file order.
 */
#include "channel/vtt_cues.hpp"

#include <optional>
#include <regex>

#include "channel/report_numbers.hpp"
#include "common/files.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "formats/html_entities.hpp"

namespace vt::channel {
namespace {

// The text without the bytes that do not decode, with "\r\n" and lone "\r" as "\n".
std::string clean_text(std::string_view bytes) {
  // Line ends are unified because the block splitting looks for empty lines: with "\r\n" left in,
  // a separator line would still hold a "\r".
  const std::string text = utf8::drop_invalid(bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '\r') {
      out += text[pos];
      continue;
    }
    out += '\n';
    if (pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
  }
  return out;
}

// The start in seconds of the block's first timing, hours optional.
std::optional<double> first_timing(const std::string& block) {
  static const std::regex with_hours(R"((\d+):(\d+):(\d+)\.(\d+) -->)");
  static const std::regex without_hours(R"((\d+):(\d+)\.(\d+) -->)");
  std::smatch m;
  auto number = [&](int group) { return std::stod(m[group].str()); };
  try {
    // The form with hours has to be tried first: the shorter pattern would also match inside
    // "01:00:05.250 -->", giving 5.25 instead of 3605.25.
    if (std::regex_search(block, m, with_hours)) {
      return number(1) * 3600 + number(2) * 60 + number(3) + number(4) / 1000;
    }
    if (std::regex_search(block, m, without_hours)) {
      return number(1) * 60 + number(2) + number(3) / 1000;
    }
  } catch (const std::out_of_range&) {  // digits beyond any double
  }
  return std::nullopt;
}

// The block's words: its last line that is no timing and not blank, tags removed.
std::string block_words(const std::vector<std::string_view>& block) {
  std::string last;
  for (std::string_view line : block) {
    if (line.find("-->") != std::string_view::npos || vt::text::is_blank(line)) continue;
    last = vt::text::trim(vt::text::strip_tags(line));
  }
  // Tags are stripped before references are resolved, so an escaped "&lt;b&gt;" stays as visible
  // text and is not removed as a tag.
  return vt::text::collapse_space(formats::resolve_character_references(last));
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

Cues cues_from_vtt(std::string_view bytes) {
  const std::string text = clean_text(bytes);
  Cues cues;
  std::string previous;
  // These views point into the cleaned text above, which must stay alive and unchanged until the
  // last block is finished.
  std::vector<std::string_view> block;
  auto finish_block = [&] {
    if (block.empty()) return;
    std::string joined;
    for (std::string_view line : block) (joined += line) += '\n';
    std::optional<double> start = first_timing(joined);
    std::string words = start ? block_words(block) : std::string();
    block.clear();
    // A block without a timing, such as the "WEBVTT" heading, ends here. So does one that only
    // repeats the tail of the line before; previous then keeps the longer line.
    if (!start || words.empty() || words == previous || ends_with(previous, words)) return;
    std::string added = words;
    // After "so today", the line "so today we cook" adds "we cook", and a following "we cook" is
    // dropped above. For the first block previous is empty, so the whole line is kept.
    if (words.rfind(previous, 0) == 0) added = vt::text::trim(words.substr(previous.size()));
    if (!added.empty()) cues.push_back({round_half_even(*start, 1), std::move(added)});
    previous = std::move(words);
  };
  for (std::string_view line : vt::text::split_view(text, '\n')) {
    if (line.empty()) {
      finish_block();
    } else {
      block.push_back(line);
    }
  }
  // The last block may end with the text and have no empty line after it.
  finish_block();
  return cues;
}

Cues vtt_cues(const std::filesystem::path& caption_file) {
  return cues_from_vtt(files::read_file(caption_file));
}

}  // namespace vt::channel
