/*
 * Finds out whether the stored account key is signed in and serves the result to the page as
 * status, profile and picture. The routes all start from account_status, which returns a recent
 * cached record or asks the vendor web service and caches the outcome. That record decides what
 * follows: whether the profile is refused, which name is shown and which picture is fetched.
 * Pictures are kept as files named after their address, so get_avatar downloads one when its file
 * is absent.
 */
#include "account/account.hpp"

#include <mutex>
#include <optional>
#include <stdexcept>

#include "account/vendor_client.hpp"
#include "common/json_io.hpp"
#include "common/atomic_write.hpp"
#include "common/crypto.hpp"
#include "common/files.hpp"
#include "common/http_client.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/wall_clock.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"

namespace vt::server::account {
namespace {

namespace fs = std::filesystem;

// The record and its fill time always change together, under the mutex; the vendor request
// itself runs without it, so concurrent callers that find the cache stale each ask.
struct StatusCache {
  std::mutex mutex;
  double filled_at = 0;
  std::optional<Json> record;
};

// The function-local static gives the process one cache, built on first use.
StatusCache& cache() {
  static StatusCache c;
  return c;
}

Json signed_out_record() { return Json{{"signed_in", false}, {"email", ""}, {"name", ""}}; }

// A profile that is not an object throws, which account_status_at handles in the same way as an
// unreachable service. Records built here are the ones that carry `picture`.
Json signed_in_record(const Json& profile) {
  if (!profile.is_object())
    throw vendor::BadAnswer("the vendor web service's profile answer is not an object");
  return Json{{"signed_in", true},
              {"email", json_io::text_member(profile, "email")},
              {"name", json_io::text_member(profile, "name")},
              {"picture", json_io::text_member(profile, "picture")}};
}

// Removes the account key after the vendor web service refused it, unless another sign-in has
// stored a different key in the meantime.
void drop_refused_key(const std::string& refused) {
  // The comparison is made inside the update and on the trimmed value, because account_key trims
  // the key before it is sent.
  update_secrets([&](Json& secrets) {
    if (text::trim(secret_value(secrets, kAccountKey)) == refused) secrets.erase(kAccountKey);
  });
}

void store(double now, const Json& record) {
  std::lock_guard lock(cache().mutex);
  cache().filled_at = now;
  cache().record = record;
}

Answer no_picture() { return Answer::of(404, Json{{"error", "no_picture"}}); }

}  // namespace

std::string account_key() { return text::trim(secret_value(load_secrets(), kAccountKey)); }

// Dropping the record also removes the fallback for an outage: if the service is unreachable on
// the next call, a stored key gives a signed-in record with empty email and name.
void clear_status_cache() {
  std::lock_guard lock(cache().mutex);
  cache().filled_at = 0;
  cache().record.reset();
}

Json account_status(bool force) { return account_status_at(wall_clock::now_seconds(), force); }

Json account_status_at(double now, bool force) {
  if (!force) {
    std::lock_guard lock(cache().mutex);
    const double age = now - cache().filled_at;
    // With filled_at 100, a call at 114.9 reuses the record and one at 115 asks again. A negative
    // age means the clock was set back, and the record then counts as stale.
    if (cache().record && age >= 0 && age < kStatusLifetime) return *cache().record;
  }

  // The result stays signed out unless a 200 answer replaces it, so having no key, a 401 or
  // another error status all end in this record, which is cached like a successful one.
  Json record = signed_out_record();
  const std::string key = account_key();
  if (!key.empty()) {
    std::optional<vendor::RemoteAnswer> answer;
    try {
      answer = vendor::remote_json("/qvl/public/desktop/me", Json{{"key", key}}, 15);
      if (answer->status == 200) record = signed_in_record(answer->body);
    } catch (const std::exception& e) {
      log::line("account", std::string("status check failed: ") + e.what());
      // This lock ends with the catch block. It must be released before store() below, which takes
      // the same non-recursive mutex.
      std::lock_guard lock(cache().mutex);
      if (cache().record) {
        // Counted as fresh again: an unreachable service is asked once per lifetime, not on
        // every call.
        cache().filled_at = now;
        return *cache().record;
      }
      // While the service cannot be reached, a stored key counts as signed in.
      record = Json{{"signed_in", true}, {"email", ""}, {"name", ""}};
      answer.reset();
    }
    if (answer && answer->status == 401) drop_refused_key(key);
  }
  store(now, record);
  return record;
}

fs::path avatar_path(const std::string& picture) {
  // A changed picture address gives a different file name, so the old cached picture is not shown
  // for it.
  return env().home / ".cache" / ("avatar-" + crypto::sha1_hex(picture).substr(0, 12));
}

void download_picture(const std::string& address, const fs::path& target) {
  http::Request request;
  request.url = address;
  request.headers = {{"User-Agent", "Mozilla/5.0"}};
  request.timeout_s = 15;
  std::string bytes;
  http::Response response = http::send_streamed(request, [&](std::string_view piece) {
    // The size never passes the limit, so the subtraction cannot wrap. With 2097000 bytes held, a
    // 500-byte piece adds 152 and the callback then returns false.
    bytes.append(piece.substr(0, kPictureLimit - bytes.size()));
    return bytes.size() < kPictureLimit;
  });
  // Checked before writing, so that an error page is not cached as the picture.
  if (!response.ok())
    throw std::runtime_error("the picture's server answered " + std::to_string(response.status));
  fs::create_directories(target.parent_path());
  write_file_atomic(target, bytes);
}

Result get_auth_status(Request&, Responder&) {
  // Indexing a const Json requires the member to exist, so each record account_status can return
  // must have signed_in, email and name.
  const Json status = account_status();
  return Answer::of(200, Json{{"signed_in", status["signed_in"]},
                              {"email", status["email"]},
                              {"name", status["name"]}});
}

Result get_me(Request&, Responder&) {
  const Json status = account_status();
  if (!status["signed_in"].get<bool>()) return Answer::of(401, Json{{"error", "signed_out"}});
  const std::string email = json_io::text_member(status, "email");
  std::string name = json_io::text_member(status, "name");
  // The part before the '@' stands in for a missing name. Without an '@', find returns npos and
  // the whole text is kept.
  if (name.empty()) name = email.substr(0, email.find('@'));
  // The page gets the local avatar route instead of the vendor's picture address, or "" when there
  // is no picture.
  return Answer::of(
      200, Json{{"account", "desktop"},
                {"name", name},
                {"email", email},
                {"picture", json_io::text_member(status, "picture").empty() ? "" : "/qvl/local/avatar"},
                {"first_run", false}});
}

Result get_avatar(Request&, Responder&) {
  const std::string picture = json_io::text_member(account_status(), "picture");
  // rfind from position 0 tests the prefix alone. Records without a picture end here too, as do
  // addresses that are not https.
  if (picture.rfind("https://", 0) != 0) return no_picture();
  const fs::path file = avatar_path(picture);
  std::error_code ec;
  // The error_code overload does not throw; a failed check counts as absent and leads to a
  // download.
  if (!fs::exists(file, ec)) {
    try {
      download_picture(picture, file);
    } catch (const std::exception& e) {
      log::line("avatar", std::string("fetch failed: ") + e.what());
      return no_picture();
    }
  }
  auto bytes = files::read_file_if_readable(file);
  if (!bytes) {
    log::line("avatar", "fetch failed: the cached picture cannot be read");
    return no_picture();
  }
  return Answer::raw(200, std::move(*bytes), "image/jpeg");
}

}  // namespace vt::server::account
