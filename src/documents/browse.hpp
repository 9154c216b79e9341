#pragma once
// Looking through the user's own computer from the Add pop-up: listings of one folder and a
// bounded name search below it, both confined to the user's home directory (by real path, so a
// link that leads out of it is refused). Safe from any thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::server::browse {

namespace fs = std::filesystem;

inline constexpr std::size_t kBrowseCap = 500;        // entries of one listing at most
inline constexpr std::size_t kFindMaxResults = 200;   // a search stops at this many hits
inline constexpr std::size_t kFindMaxVisits = 80000;  // ... or this many entries looked at
inline constexpr double kFindBudgetSeconds = 2.0;     // ... or after this long

// The bounds of a name search, looked at after each folder.
struct FindLimits {
  std::size_t max_results = kFindMaxResults;
  std::size_t max_visits = kFindMaxVisits;
  double budget_seconds = kFindBudgetSeconds;
};

// The real path of `path` ("~" expanded; empty means "~") when it lies inside the user's home
// directory, else nothing. The path need not exist.
std::optional<fs::path> in_home(const std::string& path);

// Names the browser never shows: those beginning "." or "~$" (editors' lock files).
bool is_hidden(std::string_view name);

// UTF-8 text in lower case (each character's simple lower case); other bytes stay as they are.
std::string lower_case(std::string_view text);

// The crumbs from the home directory ("Home") down to `real`: [{name, path}, ...].
Json crumbs(const fs::path& real, const fs::path& home);

// The browse answer for a folder: its listing (filtered by `q` when given), or with `sub` and
// a search text the hits of a breadth-first name search below it.
Answer browse(const std::string& path, const std::string& q, bool sub,
              const FindLimits& limits = {});

// GET /qvl/local/browse?path=&q=&sub=1.
Result get_browse(Request& request, Responder& out);

}  // namespace vt::server::browse
