#pragma once
// Beat labels from Claude: the timed transcript of a video goes to the Anthropic Messages API
// with the user's own Claude key, and the answer's beats come back checked and in time order.
#include <stdexcept>
#include <string>
#include <string_view>

#include "channel/vtt_cues.hpp"
#include "common/json.hpp"

namespace vt::channel {

inline constexpr const char* kLabelModel = "claude-haiku-5-5";
inline constexpr int kLabelMaxTokens = 4000;
inline constexpr std::size_t kTranscriptChars = 24000;
inline constexpr double kLabelSeconds = 180;

// The labelling prompt; the transcript follows its last line directly.
extern const std::string_view kLabelPrompt;

// A labelling request that failed (refused, unreachable, timed out) or whose answer holds
// an object that is not valid JSON.
class LabelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Input and output tokens of one run's labelling, added to by every answer.
struct TokenCounts {
  long long input = 0;
  long long output = 0;
};

// One line per cue, "12.5 | words", joined by line feeds and cut to kTranscriptChars
// characters.
std::string transcript_of(const Cues& cues);

// The beats of an answer's text: the JSON object from its first "{" to its last "}", its
// `beats` list. Beats that are no object, whose `t` is no finite number (a number, or text
// that reads as one; 0 when absent) or whose `type` is none of the seven are dropped; the rest
// get `t` as a number, keep their other keys and come in order of `t` (ties keep the answer's
// order). No such span, no object or no list gives no beats. Throws LabelError when the span
// is not valid JSON.
Json beats_from_answer(std::string_view answer_text);

// Labels the beats of a video's cues with Claude at the Anthropic address of the AI settings,
// adding the answer's token usage to `counts`. Throws LabelError.
Json label(const Cues& cues, const std::string& claude_key, TokenCounts& counts);

}  // namespace vt::channel
