/*
 * Gets an answer from one of three services. The two streaming calls build a JSON POST, pass the
 * received lines to a StreamRun and let its finish choose between a StreamEnd and an exception.
 * Each service has its own line reader that turns its wire format into a LineRead, so StreamRun
 * treats both alike. A StreamRun holds the state of one request, and finish is meaningful once
 * send_lines has returned. The hosted answer goes another way: one JSON exchange through the
 * vendor client, with no pieces.
 */
#include "ask/ask_models.hpp"

#include <exception>

#include "account/account.hpp"
#include "account/ai_settings.hpp"
#include "account/vendor_client.hpp"
#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "workspace/environment.hpp"

namespace vt::server::ask {
namespace {

constexpr double kStreamSeconds = 600;
constexpr double kHostedSeconds = 180;
constexpr std::size_t kKeptErrorBody = 65536;  // bytes of an error answer kept for its message
constexpr const char* kAnthropicBeta = "server-side-fallback-2026-07-01";

// Gives null both for a missing name and for a value that is not an object. The pointer refers
// into the given object and must not outlive it.
const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Accepts the null that member returns, so lookups can be chained unchecked; a missing or
// non-string value becomes "".
std::string text_of(const Json* value) {
  return value && value->is_string() ? value->get<std::string>() : "";
}

// Feeds the lines of one streamed answer to a line reader and the pieces to the sink, and
// remembers how the stream went. The sink's exception is kept and the reading stopped, since
// it must not cross the HTTP client's C callbacks.
class StreamRun {
 public:
  StreamRun(LineRead (*reader)(std::string_view), const PieceSink& sink)
      : reader_(reader), sink_(sink) {}

  // Returns false to end the reading: after a sink exception, a reported failure or the last
  // event. The piece is delivered before failure and done are looked at, so text on the closing
  // line still reaches the sink.
  bool take(std::string_view line) {
    // The limit is tested before appending, so the last line kept may carry the body past 65536
    // bytes. Lines are kept whatever the status, because that is known here only once finish gets
    // the response.
    if (body_.size() < kKeptErrorBody) body_.append(line).append("\n");
    LineRead read = reader_(line);
    // Kept across lines: Claude gives the length stop in a message_delta event, ahead of the
    // message_stop that ends the stream.
    if (read.length_limit) length_limit_ = true;
    if (!read.piece.empty()) {
      try {
        sink_(read.piece);
      } catch (...) {
        error_ = std::current_exception();
        return false;
      }
    }
    if (read.failure) failure_ = std::move(read.failure);
    if (read.done) done_ = true;
    return !failure_ && !done_;
  }

  // Raises what ended the stream, in this order: the sink's own exception, an HTTP error
  // status, an error the model reported, a stream that stopped before its last event.
  StreamEnd finish(const http::Response& response,
                   std::string (*status_message)(long, std::string_view)) const {
    if (error_) std::rethrow_exception(error_);
    // The body of an error answer has gone through the line reader too and may have set failure_
    // or left done_ false. Testing the status first lets status_message word the error from the
    // kept body.
    if (!response.ok()) throw ModelError(status_message(response.status, body_));
    if (failure_) throw ModelError(*failure_);
    if (!done_) throw ModelError(kCutShort);
    return {length_limit_};
  }

 private:
  LineRead (*reader_)(std::string_view);
  // A reference, so the sink must outlive the run; in both stream functions the run is a local and
  // the sink a parameter.
  const PieceSink& sink_;
  std::string body_;
  std::exception_ptr error_;
  std::optional<std::string> failure_;
  bool done_ = false;
  bool length_limit_ = false;
};

// A 404 with the error text "no such model" gives "Ollama answered 404: no such model"; a body
// that cannot be parsed leaves "Ollama answered 404".
std::string ollama_status_message(long status, std::string_view body) {
  std::string text = "Ollama answered " + std::to_string(status);
  const auto parsed = json_io::parse(std::string(body));
  const std::string error = parsed ? text_of(member(*parsed, "error")) : "";
  return error.empty() ? text : text + ": " + error;
}

http::Request json_post(const std::string& url, const Json& body) {
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  // Invalid UTF-8 in the prompt is replaced while dumping; the default handler would throw
  // instead.
  request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.timeout_s = kStreamSeconds;
  // A redirect would carry the prompt, and the key's header, to another address.
  request.follow_redirects = false;
  return request;
}

}  // namespace

LineRead read_ollama_line(std::string_view line) {
  LineRead out;
  if (text::is_blank(line)) return out;
  const auto parsed = json_io::parse(std::string(line));
  if (!parsed || !parsed->is_object()) {
    out.failure = "Ollama sent a line that is not JSON";
    return out;
  }
  if (std::string error = text_of(member(*parsed, "error")); !error.empty()) {
    out.failure = std::move(error);
    return out;
  }
  if (const Json* message = member(*parsed, "message"))
    out.piece = text_of(member(*message, "content"));
  // The type is checked before get, which throws for a value that is not a boolean. A done line
  // may carry a piece as well.
  if (const Json* done = member(*parsed, "done"); done && done->is_boolean() && done->get<bool>()) {
    out.done = true;
    out.length_limit = text_of(member(*parsed, "done_reason")) == "length";
  }
  return out;
}

LineRead read_claude_line(std::string_view raw) {
  LineRead out;
  const std::string line = text::trim(utf8::repair(raw));
  // Other lines of an event stream, such as "event:" names and the blank lines between events,
  // give an empty LineRead, and the reading goes on.
  if (line.rfind("data:", 0) != 0) return out;
  const auto event = json_io::parse(line.substr(5));
  if (!event || !event->is_object()) {
    out.failure = "Claude sent an event that could not be read";
    return out;
  }
  const std::string type = text_of(member(*event, "type"));
  const Json* delta = member(*event, "delta");
  if (type == "content_block_delta" && delta && text_of(member(*delta, "type")) == "text_delta") {
    out.piece = text_of(member(*delta, "text"));
  } else if (type == "message_delta" && delta) {
    const std::string reason = text_of(member(*delta, "stop_reason"));
    // A refusal comes as a stop reason, not as text, so it is turned into a piece and follows
    // whatever was already streamed.
    if (reason == "refusal") out.piece = kRefusalPiece;
    if (reason == "max_tokens") out.length_limit = true;
  } else if (type == "message_stop") {
    out.done = true;
  } else if (type == "error") {
    const Json* error = member(*event, "error");
    std::string message = error ? text_of(member(*error, "message")) : "";
    out.failure = message.empty() ? "Claude stream error" : message;
  }
  return out;
}

std::string claude_status_message(long status, std::string_view body) {
  if (status == 401) return "your Claude key wasn't accepted";
  if (status == 429) return "Claude is rate-limiting this key, try again shortly";
  if (status == 529) return "Claude is overloaded, try again shortly";
  const auto parsed = json_io::parse(std::string(body));
  const Json* error = parsed ? member(*parsed, "error") : nullptr;
  return "Claude answered " + std::to_string(status) + " " +
         (error ? text_of(member(*error, "message")) : "");
}

StreamEnd ollama_stream(const std::string& model, const std::string& system,
                        const std::string& user, const PieceSink& on_piece) {
  const Json body = {{"model", model},
                     {"stream", true},
                     {"think", false},
                     {"messages", Json::array({Json{{"role", "system"}, {"content", system}},
                                               Json{{"role", "user"}, {"content", user}}})},
                     {"options", {{"num_ctx", 8192}, {"temperature", 0.2}}}};
  StreamRun run(read_ollama_line, on_piece);
  const http::Response response =
      http::send_lines(json_post(env().ollama + "/api/chat", body),
                       [&](std::string_view line) { return run.take(line); });
  return run.finish(response, ollama_status_message);
}

StreamEnd claude_stream(const std::string& model, const std::string& system,
                        const std::string& user, const std::string& key,
                        const PieceSink& on_piece) {
  // A key with a line break would add header lines of its own to the request.
  if (text::has_control_chars(key)) throw ModelError(claude_status_message(401, ""));
  const Json body = {{"model", model},
                     {"max_tokens", 16000},
                     {"stream", true},
                     {"system", system},
                     {"output_config", {{"effort", "medium"}}},
                     {"fallbacks", "default"},
                     {"messages", Json::array({Json{{"role", "user"}, {"content", user}}})}};
  http::Request request = json_post(env().anthropic + "/v1/messages", body);
  // Replaces the whole header list made by json_post, hence Content-Type again; the time-out and
  // the redirect ban stay in force.
  request.headers = {{"x-api-key", key},
                     {"anthropic-version", ai_settings::kAnthropicVersion},
                     {"anthropic-beta", kAnthropicBeta},
                     {"Content-Type", "application/json"}};
  StreamRun run(read_claude_line, on_piece);
  const http::Response response =
      http::send_lines(request, [&](std::string_view line) { return run.take(line); });
  return run.finish(response, claude_status_message);
}

std::string hosted_answer(const std::string& question, const std::vector<Excerpt>& excerpts) {
  Json sources = Json::array();
  for (const auto& e : excerpts) sources.push_back(Json{{"name", e.name}, {"text", e.text}});
  const vendor::RemoteAnswer answer = vendor::remote_json(
      "/qvl/public/desktop/ask",
      Json{{"key", account::account_key()}, {"question", question}, {"sources", sources}},
      kHostedSeconds);
  if (answer.status == 401) throw HostedSignedOut();
  if (answer.status != 200) {
    const std::string message = text_of(member(answer.body, "message"));
    throw ModelError(message.empty()
                         ? "Veltrada couldn't answer (" + std::to_string(answer.status) + ")"
                         : message);
  }
  return text_of(member(answer.body, "answer"));
}

}  // namespace vt::server::ask
