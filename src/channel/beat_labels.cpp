/*
 * Turns a video's timed cues into checked beats by way of one request to the Anthropic Messages
 * API. The cues become transcript lines behind the prompt, the reply's token usage is added to the
 * caller's totals, and the reply's text blocks are joined and then filtered and sorted as beats.
 * Transport errors, refusals and unreadable JSON surface as LabelError, while a single malformed
 * beat is merely dropped. No state is kept here between calls.
 */
#include "channel/beat_labels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "account/ai_settings.hpp"
#include "channel/structure_formula.hpp"
#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "workspace/environment.hpp"

namespace vt::channel {

// The type words listed here have to stay the ones is_beat_type accepts, since beats_from_answer
// drops a beat with any other word. The keys t, type and beats are read back by name as well.
const std::string_view kLabelPrompt =
    "You split a short video's timed transcript into beats: one beat per complete thought, in "
    "order.\n"
    "Label each beat with exactly one type:\n"
    "- curiosity: a question or open loop the viewer wants closed\n"
    "- information: a useful fact, step or tip\n"
    "- proof: a real result, number or demo that shows it works\n"
    "- emotion: a story, feeling or personal moment\n"
    "- payoff: the answer that closes an earlier open loop\n"
    "- ask: follow, comment, buy, link, subscribe\n"
    "- filler: small talk with no new value\n"
    "Return ONLY JSON: {\"beats\":[{\"t\":<start seconds of the beat, from the "
    "transcript>,\"type\":\"...\",\"what\":\"<4-8 words: what the beat does>\",\"text\":\"<the "
    "beat's words, from the transcript>\"}]}\n"
    "\n"
    "TRANSCRIPT (seconds | words):\n";

namespace {

// Limits the whole refusal message, prefix and status included, not just the service's own words.
constexpr std::size_t kRefusalChars = 200;

// A beat's start as a finite number: a JSON number, or text that reads wholly as a decimal
// number; 0 when absent.
std::optional<double> start_of(const Json& beat) {
  auto found = beat.find("t");
  if (found == beat.end()) return 0.0;
  double value;
  if (found->is_number()) {
    value = found->get<double>();
  } else if (found->is_string()) {
    const std::string text = vt::text::trim(found->get_ref<const std::string&>());
    // strtod would also read hexadecimal numbers, "inf" and "nan".
    if (text.empty() || text.find_first_of("xXpP") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // Text must be used up to its end: "12.5s" stops at the "s" and is refused, while " 12.5 "
    // passes because it was trimmed first.
    if (end != text.c_str() + text.size()) return std::nullopt;
  } else {
    // Null, booleans, lists and objects end here; the empty optional makes beats_from_answer drop
    // the beat.
    return std::nullopt;
  }
  // Stops "inf" and "nan", which get past the test for x and p, and text such as "1e999", which
  // strtod turns into infinity. A NaN would also break the ordering the later sort relies on.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A missing or non-integer count adds nothing instead of failing the labelling, and a negative one
// is raised to 0 so the running totals cannot fall.
long long token_count(const Json& usage, const char* key) {
  if (!usage.is_object()) return 0;
  auto found = usage.find(key);
  if (found == usage.end() || !found->is_number_integer()) return 0;
  return std::max<long long>(0, found->get<long long>());
}

// The service's own words for a refusal: its error message, else the status.
std::string refusal_text(const http::Response& response) {
  std::string message;
  if (auto body = json_io::parse(response.body); body && body->is_object()) {
    auto error = body->find("error");
    if (error != body->end() && error->is_object() && error->contains("message") &&
        (*error)["message"].is_string()) {
      message = (*error)["message"].get<std::string>();
    }
  }
  std::string text = "Claude refused the request (HTTP " + std::to_string(response.status) + ")";
  if (!message.empty()) text += ": " + vt::text::collapse_space(utf8::repair(message));
  return utf8::first_chars(text, kRefusalChars);
}

}  // namespace

std::string transcript_of(const Cues& cues) {
  std::string transcript;
  for (const Cue& cue : cues) {
    char start[64];
    std::snprintf(start, sizeof start, "%.1f", cue.start);
    if (!transcript.empty()) transcript += '\n';
    transcript += start;
    transcript += " | ";
    transcript += cue.text;
  }
  // The limit runs over the joined text, not per cue, so the last line may end mid-sentence and
  // later cues never reach the model.
  return utf8::first_chars(transcript, kTranscriptChars);
}

Json beats_from_answer(std::string_view answer_text) {
  Json beats = Json::array();
  // Cutting at the outermost braces removes prose or a code fence around the JSON object.
  const std::size_t open = answer_text.find('{');
  const std::size_t close = answer_text.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return beats;
  }
  std::optional<Json> parsed = json_io::parse(answer_text.substr(open, close - open + 1));
  if (!parsed) throw LabelError("Claude's answer was not valid JSON");
  if (!parsed->is_object()) return beats;
  auto listed = parsed->find("beats");
  if (listed == parsed->end() || !listed->is_array()) return beats;
  for (Json& beat : *listed) {
    if (!beat.is_object()) continue;
    std::optional<double> start = start_of(beat);
    auto type = beat.find("type");
    if (!start || type == beat.end() || !type->is_string() ||
        !is_beat_type(type->get_ref<const std::string&>())) {
      continue;
    }
    // Stores the parsed number back, so text such as "4.5" or an absent key becomes a real number
    // before the sort reads it as a double.
    beat["t"] = *start;
    beats.push_back(std::move(beat));
  }
  std::stable_sort(beats.begin(), beats.end(), [](const Json& a, const Json& b) {
    return a["t"].get<double>() < b["t"].get<double>();
  });
  return beats;
}

Json label(const Cues& cues, const std::string& claude_key, TokenCounts& counts) {
  // A key with a line break would add header lines of its own to the request.
  if (claude_key.empty() || vt::text::has_control_chars(claude_key)) {
    throw LabelError("the Claude key cannot be used");
  }
  const Json body = {
      {"model", kLabelModel},
      {"max_tokens", kLabelMaxTokens},
      {"messages", Json::array({Json{{"role", "user"},
                                     {"content", std::string(kLabelPrompt) + transcript_of(cues)}}})}};
  http::Request request;
  request.method = "POST";
  request.url = server::env().anthropic + "/v1/messages";
  request.headers = {{"x-api-key", claude_key},
                     {"anthropic-version", server::ai_settings::kAnthropicVersion},
                     {"content-type", "application/json"}};
  request.body = body.dump();
  request.timeout_s = kLabelSeconds;
  request.follow_redirects = false;  // a redirect would carry the key to another address
  http::Response response;
  try {
    response = http::send(request);
  } catch (const http::NetworkError& error) {
    throw LabelError(std::string("Claude could not be reached: ") + error.what());
  }
  if (!response.ok()) throw LabelError(refusal_text(response));
  std::optional<Json> answer = json_io::parse(response.body);
  if (!answer || !answer->is_object()) throw LabelError("Claude's answer was not valid JSON");
  auto usage = answer->find("usage");
  // Usage is added before the beats are read, so the tokens spent still count when
  // beats_from_answer throws.
  if (usage != answer->end()) {
    counts.input += token_count(*usage, "input_tokens");
    counts.output += token_count(*usage, "output_tokens");
  }
  std::string text;
  auto content = answer->find("content");
  if (content != answer->end() && content->is_array()) {
    // Text blocks are joined with nothing between them and other block types are skipped. With no
    // text at all the result is an empty beat list, not an error.
    for (const Json& item : *content) {
      if (item.is_object() && item.value("type", "") == "text" && item.contains("text") &&
          item["text"].is_string()) {
        text += item["text"].get<std::string>();
      }
    }
  }
  return beats_from_answer(text);
}

}  // namespace vt::channel
