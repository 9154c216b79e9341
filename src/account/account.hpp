#pragma once
// The linked vendor account: its status (kept 15 seconds), and the routes that show it to the
// page: /qvl/auth/status, /qvl/mypages/me and /qvl/local/avatar.
#include <cstddef>
#include <filesystem>
#include <string>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::server::account {

inline constexpr double kStatusLifetime = 15;          // seconds a status record is reused
inline constexpr std::size_t kPictureLimit = 2097152;  // bytes of a picture that are kept

// The account status record {signed_in, email, name} plus `picture` after a successful check.
// Reuses the record of the last 15 seconds unless `force`. A key the vendor web service refuses
// with 401 is removed from the secrets (only while it is still the stored key). When the
// service cannot be reached, the earlier record is returned and counts as fresh again, so that
// an unreachable service is asked at most once per 15 seconds; without an earlier record a
// stored key counts as signed in. Safe from any thread; throws only when the secrets cannot be
// written.
Json account_status(bool force = false);
// The same with the cache's clock given (seconds since the epoch).
Json account_status_at(double now, bool force = false);

// Forgets the cached record, so that the next call asks again.
void clear_status_cache();

// The stored account key trimmed of white space; "" when none.
std::string account_key();

// The cached picture file for a picture address: ".cache/avatar-" and the first 12 hexadecimal
// digits of the address's SHA-1, in the home folder.
std::filesystem::path avatar_path(const std::string& picture);

// GETs a picture address and keeps at most kPictureLimit bytes of it in `target`, written
// through a temporary file so that a cut-short download never stays behind. Throws on a network
// failure or an answer that is not a success (nothing is written then).
void download_picture(const std::string& address, const std::filesystem::path& target);

// GET /qvl/auth/status: {signed_in, email, name}.
Result get_auth_status(Request& request, Responder& out);
// GET /qvl/mypages/me: the profile, or 401 {"error": "signed_out"}.
Result get_me(Request& request, Responder& out);
// GET /qvl/local/avatar: the account's picture as image/jpeg, or 404 {"error": "no_picture"}.
Result get_avatar(Request& request, Responder& out);

}  // namespace vt::server::account
