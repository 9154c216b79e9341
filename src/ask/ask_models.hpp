#pragma once
// The three answer services: a local Ollama server and Anthropic's Claude, both streamed piece
// by piece, and the vendor's hosted answers, which come whole.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ask/ask_excerpts.hpp"

namespace vt::server::ask {

inline constexpr const char* kRefusalPiece = "\n\n(Claude declined to answer this one.)";
inline constexpr const char* kCutShort = "the answer was cut short before it finished";

// A model that could not answer; the message is shown to the user after "Couldn't answer: ".
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The vendor web service refused the account key (HTTP 401).
class HostedSignedOut : public std::runtime_error {
 public:
  HostedSignedOut() : std::runtime_error("the vendor web service refused the account key") {}
};

// Receives each piece of answer text as it arrives. May throw; the exception ends the stream
// at once and reaches the caller of the stream function unchanged.
using PieceSink = std::function<void(const std::string& piece)>;

struct StreamEnd {
  bool length_limit = false;  // the model stopped because it reached its length cap
};

// What one line of a model's stream says.
struct LineRead {
  std::string piece;                   // answer text, when not empty
  bool done = false;                   // the stream's last event
  bool length_limit = false;           // with done: the model hit its length cap
  std::optional<std::string> failure;  // the model reported an error
};

// One line of Ollama's newline-delimited JSON answer. Blank lines say nothing.
LineRead read_ollama_line(std::string_view line);
// One line of Claude's event stream; only "data:" lines count.
LineRead read_claude_line(std::string_view line);
// The sentence for an HTTP error status of Claude's messages request, from its error body.
std::string claude_status_message(long status, std::string_view body);

// Streams an answer from Ollama's chat route, 600-second time-out. Throws ModelError for an
// error status, an error in the stream, or a stream that ends without its last event;
// http::NetworkError when Ollama cannot be reached or the connection breaks.
StreamEnd ollama_stream(const std::string& model, const std::string& system,
                        const std::string& user, const PieceSink& on_piece);

// Streams an answer from Anthropic's messages route with the user's key, 600-second time-out.
// Failures as for ollama_stream.
StreamEnd claude_stream(const std::string& model, const std::string& system,
                        const std::string& user, const std::string& key, const PieceSink& on_piece);

// The vendor's hosted answer for a question and its excerpts (the service builds its own
// prompt), 180-second time-out. Throws HostedSignedOut for 401, ModelError for any other
// status than 200, http::NetworkError and vendor::BadAnswer as the vendor client does.
std::string hosted_answer(const std::string& question, const std::vector<Excerpt>& excerpts);

}  // namespace vt::server::ask
