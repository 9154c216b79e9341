#include "channel/video_links.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

#include "channel/channel_settings.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/web_address.hpp"

namespace vt::channel {
namespace {

// A handle: letters, digits, "_", "." and "-".
constexpr const char* kHandle = "[A-Za-z0-9_.-]+";

// Not anchored at the end, so a tab of the channel such as "youtube.com/@abc/videos" counts as the
// channel too.
const std::regex& youtube_channel() {
  static const std::regex pattern(std::string("youtube\\.com/(@") + kHandle + "|channel/|c/)",
                                  std::regex::icase);
  return pattern;
}

// The lookahead keeps "instagram.com/reels/" from being read as a profile called "reels".
const std::regex& instagram_profile() {
  static const std::regex pattern(
      std::string("instagram\\.com/(?!p/|reel/|reels/)") + kHandle + "/?$", std::regex::icase);
  return pattern;
}

// The end anchor keeps out single videos: "tiktok.com/@abc/video/1" does not match.
const std::regex& tiktok_account() {
  static const std::regex pattern(std::string("tiktok\\.com/@") + kHandle + "/?$",
                                  std::regex::icase);
  return pattern;
}

// Allows no trailing "/", so listing_link has to strip it before the test.
const std::regex& youtube_handle_page() {
  static const std::regex pattern(std::string("youtube\\.com/@") + kHandle + "$",
                                  std::regex::icase);
  return pattern;
}

bool has_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return vt::text::is_ascii_space(c); });
}

bool is_video_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    // The cast is needed because std::isalnum is undefined for negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

}  // namespace

bool is_accepted_link(std::string_view link) {
  if (link.empty() || has_space(link) || vt::text::has_control_chars(link)) return false;
  // Unicode white space (a no-break space, say) is refused as well.
  if (vt::text::trim(link, vt::text::Space::unicode).size() != link.size()) return false;
  const std::string lower = vt::text::ascii_lower(link);
  std::size_t after_scheme;
  if (lower.rfind("https://", 0) == 0) {
    after_scheme = 8;
  } else if (lower.rfind("http://", 0) == 0) {
    after_scheme = 7;
  } else {
    return false;
  }
  // The host must be followed by a path: "https://youtube.com" alone is no video link.
  std::size_t end_of_host = lower.find_first_of("/?#", after_scheme);
  if (end_of_host == std::string::npos || lower[end_of_host] != '/') return false;
  auto address = http::WebAddress::parse(link);
  if (!address) return false;
  std::string host = vt::text::ascii_lower(address->host());
  // At most one prefix is removed. The rest must equal a host of the settings exactly, so those
  // have to be in lower case.
  for (std::string_view prefix : {"www.", "m."}) {
    if (host.rfind(prefix, 0) == 0) {
      host.erase(0, prefix.size());
      break;
    }
  }
  const auto& hosts = channel_settings().video_hosts;
  return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

bool is_channel(std::string_view link) {
  const std::string trimmed = vt::text::trim(link);
  return std::regex_search(trimmed, youtube_channel()) ||
         std::regex_search(trimmed, instagram_profile()) ||
         std::regex_search(trimmed, tiktok_account());
}

std::string listing_link(std::string_view link) {
  std::string listing(vt::text::trim_end_chars(vt::text::trim_view(link), "/"));
  if (std::regex_search(listing, youtube_handle_page())) listing += "/shorts";
  return listing;
}

std::optional<std::string> entry_link(const Json& entry, std::string_view listing,
                                      std::string_view shorts_base) {
  if (!entry.is_object()) return std::nullopt;
  std::string link = json_io::text_member(entry, "url");
  if (link.empty()) link = json_io::text_member(entry, "webpage_url");
  if (link.empty()) return std::nullopt;
  // A full link is returned unchecked, whatever its host.
  if (link.rfind("http", 0) == 0) return link;
  // "youtu" covers both youtube.com and youtu.be. For other sites the text is passed on as it
  // stands, since the Shorts base would not fit it.
  if (listing.find("youtu") == std::string_view::npos) return link;
  if (!is_video_id(link)) return std::nullopt;
  return std::string(shorts_base) + link;
}

}  // namespace vt::channel
