/*
 * Answers two POST requests that act for the signed-in account on the remote service.
 * post_mv_publish checks the document id and the stored key, starts the companion app, fetches the
 * finished video from it over loopback and uploads it as a multipart form; post_ig_waitlist sends
 * just the key. Problems found before the remote service replies get a JSON error made here, while
 * a refusal by the service is passed on with its own status.
 */
#include "companion/video_publish.hpp"

#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "companion/montavo_local.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"
#include "http/request_body.hpp"

namespace vt::companion {
namespace {

using server::Answer;

constexpr double kRenderTimeoutS = 1800;
constexpr double kUploadTimeoutS = 900;
constexpr double kWaitlistTimeoutS = 15;

// A member as text: strings as they are, numbers and booleans as written, absent as "".
std::string text_of(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return json_io::encode_answer(*it);
}

// Treats null, false, 0, "" and empty arrays or objects as false. The string "false" is not empty
// and so counts as true.
bool is_false_value(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value.get<double>() == 0;
  if (value.is_string()) return value.get<std::string>().empty();
  return value.empty();
}

std::string stored_account_key() {
  return server::secret_value(server::load_secrets(), server::kAccountKey);
}

// The vendor's answer as JSON: an object when it sent one, `otherwise` when not.
Json vendor_json(const http::Response& response, Json otherwise) {
  if (response.body.empty()) return otherwise;
  auto parsed = json_io::parse(response.body);
  return parsed ? *parsed : otherwise;
}

// A network failure, a status other than 200 and an empty body all give nullopt, which the caller
// reports as one render error. The request goes straight to the app and not through pass_through,
// so it has to carry the token itself.
std::optional<std::string> render(const std::string& doc, const Json& body) {
  http::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(companion_port()) + render_target(doc, body);
  request.headers = {{"X-Vt-Local-Token", companion_token()}};
  request.timeout_s = kRenderTimeoutS;
  // A redirect then comes back as a 3xx status and counts as a failure, and the token is not sent
  // on to another address.
  request.follow_redirects = false;
  try {
    http::Response response = http::send(request);
    if (response.status != 200 || response.body.empty()) return std::nullopt;
    // A member of a local variable is not moved implicitly on return; without std::move the whole
    // video would be copied.
    return std::move(response.body);
  } catch (const http::NetworkError&) {
    return std::nullopt;
  }
}

}  // namespace

// Accepts "up_" and 6 to 40 lower-case hexadecimal digits: "up_3fa9c1" passes, "up_3FA9C1" and
// "up_3fa9" do not. The id later goes unescaped into a URL path and a file name, so this check is
// what keeps "/", "?" and quotes out of both.
bool is_upload_id(const std::string& text) {
  if (text.rfind("up_", 0) != 0) return false;
  // Cannot wrap around, because the prefix test has shown that there are at least three
  // characters.
  const std::size_t digits = text.size() - 3;
  if (digits < 6 || digits > 40) return false;
  for (std::size_t i = 3; i < text.size(); ++i) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// `doc` must have passed is_upload_id. With bed "calm" and no "vertical" member, "up_3fa9c1" gives
// "/upmedia/up_3fa9c1?bed=calm&fmt=v"; a false "vertical" leaves fmt empty.
std::string render_target(const std::string& doc, const Json& body) {
  auto vertical = body.find("vertical");
  bool flat = vertical != body.end() && is_false_value(*vertical);
  return "/upmedia/" + doc + "?bed=" + url::percent_encode(text_of(body, "bed"), "") +
         "&fmt=" + (flat ? "" : "v");
}

// Members missing from `body` are still sent, as empty fields, except the campaign, which gets a
// default.
multipart::Fields upload_fields(const std::string& key, const Json& body) {
  std::string campaign = utf8::first_chars(text_of(body, "campaign"), 80);
  if (campaign.empty()) campaign = "From the app";
  return {{"key", key},
          {"caption", utf8::first_chars(text_of(body, "caption"), 2200)},
          {"campaign", campaign},
          {"batch", utf8::first_chars(text_of(body, "batch"), 80)},
          {"when", utf8::first_chars(text_of(body, "when"), 16)}};
}

server::Result post_mv_publish(server::Request& request, server::Responder&) {
  const Json body = body_object(request);
  const std::string doc = text_of(body, "doc");
  // The checks that cost little come first, so a bad id or a signed-out user is refused before the
  // app is started or a video rendered.
  if (!is_upload_id(doc)) return Answer::of(400, Json{{"error", "bad_request"}});
  const std::string key = stored_account_key();
  if (key.empty())
    return Answer::of(401, Json{{"error", "signed_out"},
                                {"message", "Sign in to Veltrada first (Sign in, bottom left)."}});
  StartResult started = start(server::env().home);
  if (!started.ok) return Answer::of(500, Json{{"error", "montavo"}, {"message", started.error}});
  std::optional<std::string> video = render(doc, body);
  if (!video)
    return Answer::of(
        502, Json{{"error", "render_failed"}, {"message", "Couldn't prepare that video."}});

  multipart::Body upload = multipart::build(upload_fields(key, body), doc + ".mp4", *video);
  // Frees the rendered video before the upload, which may take minutes, since the form already
  // contains it.
  video.reset();
  http::Request post;
  post.method = "POST";
  post.url = server::env().remote + "/qvl/public/desktop/mv-publish";
  post.headers = {{"Content-Type", upload.content_type}};
  post.body = std::move(upload.bytes);
  post.timeout_s = kUploadTimeoutS;
  post.follow_redirects = false;  // the form holds the account key
  http::Response response;
  try {
    response = http::send(post);
  } catch (const http::NetworkError&) {
    return Answer::of(
        502, Json{{"error", "offline"},
                  {"message", "Couldn't reach Veltrada. Check your internet connection."}});
  }
  const int status = static_cast<int>(response.status);
  if (response.ok()) {
    Json answer = vendor_json(response, Json::object());
    // vendor_json also lets through arrays and plain values; adding the "open" member to one of
    // those would throw.
    if (!answer.is_object()) answer = Json::object();
    answer["open"] = server::env().remote + "/qvl/montavo/";
    return Answer::of(200, answer);
  }
  // A refusal with an empty or unreadable body still tells something: status 503 gives {"error":
  // "HTTP 503"}.
  return Answer::of(status,
                    vendor_json(response, Json{{"error", "HTTP " + std::to_string(status)}}));
}

// Uses neither the request's body nor the companion app, so it does not call start.
server::Result post_ig_waitlist(server::Request&, server::Responder&) {
  const std::string key = stored_account_key();
  if (key.empty()) return Answer::of(401, Json{{"ok", false}, {"error", "signin"}});
  http::Response response = http::post_json(server::env().remote + "/qvl/public/mv/ig-waitlist",
                                            Json{{"key", key}}, kWaitlistTimeoutS);
  return Answer::of(static_cast<int>(response.status), vendor_json(response, Json{{"ok", false}}));
}

}  // namespace vt::companion
