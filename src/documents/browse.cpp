/*
 * Answers the folder browser with a listing of one folder or with a breadth-first search for names
 * below it. get_browse takes the query apart; browse confines the path with in_home and then picks
 * list_entries or find_names, which fill the same answer object. Both read folders through
 * list_folder and match against names in lower case, so the search text has to go through
 * lower_case too. Entries whose status could not be read are left out of the items.
 */
#include "documents/browse.hpp"

#include <dirent.h>
#include <fcntl.h>

#include "common/utf8.hpp"
#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "common/folder_listing.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "documents/document_scan.hpp"

namespace vt::server::browse {
namespace {

// One entry of a folder, read without following links.
struct Item {
  std::string name;
  std::string lower;
  // Stays false when the entry's status could not be read; dir and size then keep their defaults
  // and say nothing about the entry.
  bool readable = false;
  bool dir = false;
  std::uint64_t size = 0;
};

// The entries of a folder (their types read, links not followed); false when the system
// refuses the listing.
bool list_folder(const fs::path& folder, std::vector<Item>& out) {
  const auto listing = files::FolderListing::open(folder);
  if (!listing) return false;
  for (const auto& entry : listing->entries()) {
    Item item;
    item.name = entry.name;
    item.lower = lower_case(item.name);
    // A link is described as itself, so even a link to a folder has dir false. The search
    // therefore never walks through links, and they can neither lead it out of the home directory
    // nor round in a circle.
    if (const auto st = listing->status(entry.name, false)) {
      item.readable = true;
      item.dir = S_ISDIR(st->st_mode);
      item.size = item.dir ? 0 : static_cast<std::uint64_t>(st->st_size);
    }
    out.push_back(std::move(item));
  }
  return true;
}

// The exact name breaks ties, so "README" and "Readme" keep the same order in every listing.
bool by_lower_name(const Item& a, const Item& b) {
  return a.lower != b.lower ? a.lower < b.lower : a.name < b.name;
}

// `in` is the sub-path from the searched folder to the one holding the item. It is left out when
// empty, as in plain listings and for hits directly in the searched folder.
Json entry_of(const fs::path& folder, const Item& item, const std::string& in = "") {
  Json entry{{"name", item.name},
             {"path", (folder / item.name).string()},
             {"dir", item.dir},
             {"size", item.size}};
  if (!in.empty()) entry["in"] = in;
  return entry;
}

// Resolved because it is compared with other real paths: if the home directory is itself reached
// through a link, its unresolved path would not match them.
fs::path real_home() { return paths::real_path(paths::user_home()); }

// Fills the answer with a folder's listing; false when the system refuses it.
bool list_entries(const fs::path& folder, const std::string& needle, Json& answer) {
  std::vector<Item> all;
  if (!list_folder(folder, all)) return false;
  std::vector<Item> shown;
  for (auto& item : all) {
    if (is_hidden(item.name)) continue;
    if (!needle.empty() && item.lower.find(needle) == std::string::npos) continue;
    shown.push_back(std::move(item));
  }
  std::sort(shown.begin(), shown.end(), [](const Item& a, const Item& b) {
    return a.dir != b.dir ? a.dir : by_lower_name(a, b);
  });
  Json items = Json::array();
  // The cap counts places in the sorted list before unreadable entries are dropped, so items can
  // hold fewer than kBrowseCap even when partial is true. The total counts the unreadable ones as
  // well.
  for (std::size_t i = 0; i < shown.size() && i < kBrowseCap; ++i)
    if (shown[i].readable) items.push_back(entry_of(folder, shown[i]));
  answer["items"] = std::move(items);
  answer["total"] = shown.size();
  answer["partial"] = shown.size() > kBrowseCap;
  return true;
}

struct Hit {
  Json entry;
  bool dir;
  std::size_t depth;  // "/" in the sub-path of the folder that holds it
  std::string lower;
};

// Folders leave the front of the queue and their sub-folders join at the back, so shallow names
// have been seen before deep ones when a limit ends the search. A folder that cannot be listed is
// passed over.
void find_names(const fs::path& top, const std::string& needle, const FindLimits& limits,
                Json& answer) {
  const auto start = std::chrono::steady_clock::now();
  std::deque<std::pair<fs::path, std::string>> queue{{top, ""}};
  std::vector<Hit> hits;
  std::size_t visits = 0;
  bool partial = false;
  while (!queue.empty()) {
    // This makes a new pair, not a reference, because pop_front destroys the queue's element while
    // folder and in are still needed.
    auto [folder, in] = std::move(queue.front());
    queue.pop_front();
    std::vector<Item> items;
    if (list_folder(folder, items)) {
      std::sort(items.begin(), items.end(), by_lower_name);
      for (const auto& item : items) {
        // Hidden and unreadable entries count too, since the limit bounds the work done and not
        // the names shown.
        ++visits;
        if (is_hidden(item.name) || !item.readable) continue;
        if (item.lower.find(needle) != std::string::npos)
          hits.push_back({entry_of(folder, item, in), item.dir,
                          static_cast<std::size_t>(std::count(in.begin(), in.end(), '/')),
                          item.lower});
        // Bulky tool folders are found by name but never searched through.
        if (item.dir && !walk_dirs({item.name}).empty())
          queue.emplace_back(folder / item.name, in.empty() ? item.name : in + "/" + item.name);
      }
    }
    // Checked only between folders, so a search can overshoot: with 150 hits so far and 100 more
    // in the next folder, it ends with a total of 250, of which the first 200 after sorting are
    // returned.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (hits.size() >= limits.max_results || visits >= limits.max_visits ||
        seconds > limits.budget_seconds) {
      // Stopping after the last folder leaves none unsearched, so this is true only when folders
      // are still waiting.
      partial = !queue.empty();
      break;
    }
  }
  // Stable, so hits equal in all three keys stay in the order they were found.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.dir != b.dir) return a.dir;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.lower < b.lower;
  });
  Json items = Json::array();
  for (std::size_t i = 0; i < hits.size() && i < limits.max_results; ++i)
    items.push_back(std::move(hits[i].entry));
  answer["items"] = std::move(items);
  answer["total"] = hits.size();
  answer["partial"] = partial;
}

// Made once and kept for the life of the process, so that lower-casing does not depend on the
// process's own locale. It is null when the system cannot provide C.UTF-8; lower_case then changes
// ASCII letters only.
locale_t utf8_locale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

// Callers have to go on with the returned path: the check was made on it, not on the text given.
std::optional<fs::path> in_home(const std::string& path) {
  const fs::path real = paths::real_path(paths::expand_tilde(path.empty() ? "~" : path));
  if (!paths::is_within(real_home(), real)) return std::nullopt;
  return real;
}

bool is_hidden(std::string_view name) {
  // substr stops at the end of a shorter name, so empty and one-character names need no test of
  // their own.
  return name.substr(0, 1) == "." || name.substr(0, 2) == "~$";
}

std::string lower_case(std::string_view text) {
  const locale_t locale = utf8_locale();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      out += text::ascii_lower(text[i++]);
      continue;
    }
    const auto [c, length, valid] = utf8::decode_at(text, i);
    // An ill-formed byte is copied alone and decoding starts again at the next one, so every pass
    // moves forward.
    if (!valid) {
      out += text[i++];
      continue;
    }
    const std::uint32_t lower =
        locale ? static_cast<std::uint32_t>(::towlower_l(static_cast<wint_t>(c), locale)) : c;
    utf8::append(out, lower);
    // Advances by the bytes read, not by those appended: the lower-case form may have another
    // length.
    i += length;
  }
  return out;
}

// Collects from the folder upwards and reverses at the end: for home /home/a and real /home/a/x/y
// it gathers y, x, Home and returns Home, x, y.
Json crumbs(const fs::path& real, const fs::path& home) {
  Json out = Json::array();
  for (fs::path p = real;; p = p.parent_path()) {
    if (p == home) {
      out.push_back(Json{{"name", "Home"}, {"path", p.string()}});
      break;
    }
    out.push_back(Json{{"name", p.filename().string()}, {"path", p.string()}});
    // The file system root is its own parent; without this stop, a path not below home would loop
    // for ever.
    if (p.parent_path() == p) break;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

Answer browse(const std::string& path, const std::string& q, bool sub, const FindLimits& limits) {
  const auto real = in_home(path);
  std::error_code ec;
  // A path outside the home directory gets the same answer as one that does not exist.
  if (!real || !fs::is_directory(*real, ec)) return Answer::of(404, Json{{"error", "not_found"}});
  const fs::path home = real_home();
  Json answer{{"path", real->string()}, {"home", home.string()}, {"q", q},
              {"crumbs", crumbs(*real, home)}, {"sep", "/"}};
  const std::string needle = lower_case(text::trim(q, text::Space::unicode_and_separators));
  // Without search text there is nothing to look for, so sub is ignored and the folder is listed
  // whole.
  if (needle.empty() || !sub) {
    if (!list_entries(*real, needle, answer))
      return Answer::of(403, Json{{"error", "no_access"}});
  } else {
    find_names(*real, needle, limits, answer);
  }
  return Answer::of(200, std::move(answer));
}

Result get_browse(Request& request, Responder&) {
  return browse(url::query_value(request.query, "path").value_or(""),
                url::query_value(request.query, "q").value_or(""),
                url::query_value(request.query, "sub").value_or("") == "1");
}

}  // namespace vt::server::browse
