#pragma once
// The crawler's address rules: the entered site address, the same-site test, the one canonical
// form under which a page is listed once, which addresses are pages, and the links of a page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::track {

// The network location of a site (host with any port and user information), lower-cased.
// Trimmed, with "https://" put in front unless it starts with "http://" or "https://" in any
// letter case; both empty when the address is empty or has no host.
struct SiteBase {
  std::string url;
  std::string host;
};
SiteBase norm_base(std::string_view url);

// The lower-cased network location of an address; "" when it does not parse.
std::string netloc_of(std::string_view url);
// The path of an address ("/" at least); "" when it does not parse.
std::string path_of(std::string_view url);

// True when both hosts, lower-cased and without one leading "www.", are equal and not empty.
bool same_site(std::string_view host, std::string_view other_host);

// The address without fragment, path parameters, trailing slashes (the root keeps its "/") and
// tracking parameters (utm_*, fbclid, gclid, ref=), its network location lower-cased. An address
// that does not parse comes back as given.
std::string canonical(std::string_view url);

// True for an http or https address on the same site as `host` whose path does not end like a
// file that is never a page (images, styles, scripts, PDFs, archives, media, fonts, feeds).
bool is_page_url(std::string_view url, std::string_view host);

// `reference` resolved against `base`, as text; nothing when it cannot be.
std::optional<std::string> resolve_against(std::string_view base, std::string_view reference);

// The canonical page addresses that the quoted href of each `a` tag names, resolved against
// `page_url`, in document order with duplicates kept.
std::vector<std::string> extract_links(std::string_view html, std::string_view page_url,
                                       std::string_view host);

}  // namespace vt::track
