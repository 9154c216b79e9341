#pragma once
// The pages of a web site: sitemaps first, a breadth-first link crawl when they give few, one
// section only when the address names a sub-path, dead pages dropped, answered as a flat route
// list with a path tree. Every request is a guarded crawler fetch.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vt::track {

inline constexpr std::size_t kDefaultMaxPages = 400;
inline constexpr std::size_t kHardMaxPages = 1500;

// {ok, base, host, count, total, truncated, dropped, checked, scope_path, routes, tree, source,
// error: null}; on failure {ok: false, error, routes: [], count: 0, total: 0}. `max_pages` 0
// means the default; more than 1500 means 1500. Never throws.
Json discover_routes(std::string_view base_url, std::size_t max_pages = kDefaultMaxPages,
                     bool validate = true);

// The route cap for a requested page count: 0 gives the default, the rest is kept between 1
// and the hard maximum.
std::size_t route_cap(std::size_t max_pages);

// Breadth-first from the base, one page at a time, to depth 3 (pages found at depth 3 are listed,
// never fetched); `have` seeds what is known. Stops at `cap` pages listed or fetched.
std::vector<std::string> crawl(const std::string& base, std::string_view host, std::size_t cap,
                               const std::vector<std::string>& have = {});

// Breadth-first inside one section (`prefix`, canonical, without trailing slash: an address is
// inside when it equals it or starts with it and "/"), each level fetched on up to 24 threads,
// to depth 8.
std::vector<std::string> crawl_scoped(const std::string& start_url, std::string_view host,
                                      const std::string& prefix, std::size_t cap);

// The path tree of the routes: {label, path, url, children} with children sorted by segment.
Json build_tree(std::string_view base, const std::vector<std::string>& routes);

// Messages of a failed discovery.
inline constexpr const char* kBadSite = "Enter a valid website URL.";
inline constexpr const char* kUnreachable = "Couldn't reach that site.";
inline constexpr const char* kSignInWall =
    "That page redirects to a sign-in, so its routes can't be scanned without access to the site.";
inline constexpr const char* kNoChildPages =
    "Couldn't find any child pages under that path. The section may be JavaScript-rendered or "
    "have no links to crawl \xE2\x80\x94 try the parent URL, or a different section.";

}  // namespace vt::track
