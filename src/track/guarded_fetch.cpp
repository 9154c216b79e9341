/*
 * Fetches an address while following redirects by hand, so that each new target is vetted before a
 * request goes to it. guarded_get builds one request template, then loops: vet, send to the vetted
 * addresses, and either return the answer or vet the Location and go round again. safe_get wraps
 * it for callers who only want a complete answer.
 */
#include "track/guarded_fetch.hpp"

#include "common/pinned_request.hpp"
#include "track/address_ranges.hpp"
#include "track/fetch_rules.hpp"

namespace vt::track {
namespace {

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

GuardedAnswer refused(std::string url, std::string reason) {
  GuardedAnswer answer;
  answer.end = FetchEnd::refused;
  answer.url = std::move(url);
  answer.reason = std::move(reason);
  return answer;
}

}  // namespace

GuardedAnswer guarded_get(const GuardedGet& request) {
  http::PinnedRequest hop;
  hop.headers = request.headers;
  hop.headers.emplace_back("User-Agent",
                           request.user_agent.empty() ? user_agent() : request.user_agent);
  hop.timeout_s = request.timeout_s;
  hop.read_cap_s = request.read_cap_s;
  hop.limit = request.limit;
  hop.keep_at_limit = request.keep_at_limit;
  hop.head = request.head;
  hop.headers_only = request.headers_only;
  // Each peer is tested again as it is connected to, not only as one of the vetted addresses.
  hop.peer_check = [](std::string_view address) { return is_public_ip(address); };

  UrlVerdict verdict = vet_url(request.url);
  for (int redirects = 0;; ++redirects) {
    // The parsed form when there is one; text that did not parse is reported as it was given.
    const std::string url = verdict.address ? verdict.address->text() : request.url;
    if (!verdict.allowed()) return refused(url, verdict.reason);
    http::PinnedAnswer answer = http::send_pinned(*verdict.address, verdict.addresses, hop);
    if (answer.end == http::PinnedEnd::peer_refused) return refused(url, kNotPublic);

    GuardedAnswer out;
    out.url = url;
    out.status = answer.status;
    out.headers = std::move(answer.headers);
    const std::optional<std::string> location = out.header("Location");
    // A redirect status without a Location, or one whose answer did not arrive complete, falls
    // through and is returned like any other answer.
    if (is_redirect(out.status) && location && answer.end == http::PinnedEnd::complete) {
      // With the default of 4, four redirects are followed, so at most five requests are sent; a
      // fifth redirect ends here, with its status and headers but no body.
      if (redirects == request.max_redirects) {
        out.end = FetchEnd::too_many_redirects;
        return out;
      }
      // A relative Location is resolved against the address of the current hop, not the one first
      // asked for.
      std::optional<http::WebAddress> next = verdict.address->resolve(*location);
      if (!next) return refused(*location, kNeedsFullAddress);
      verdict = vet_address(std::move(*next));
      continue;
    }
    out.body = std::move(answer.body);
    out.end = answer.end == http::PinnedEnd::over_limit ? FetchEnd::too_large
              : answer.end == http::PinnedEnd::too_slow ? FetchEnd::too_slow
                                                  : FetchEnd::answered;
    return out;
  }
}

std::optional<GuardedAnswer> safe_get(const std::string& url, std::size_t limit, double timeout_s) {
  GuardedGet request;
  request.url = url;
  request.limit = limit;
  request.timeout_s = timeout_s;
  GuardedAnswer answer = guarded_get(request);
  // A 404 still counts as answered, so callers must test the status themselves.
  if (answer.end != FetchEnd::answered) return std::nullopt;
  return answer;
}

}  // namespace vt::track
