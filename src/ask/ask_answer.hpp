#pragma once
// Answering one question across the user's documents: the provider and model of the AI
// settings, the gathered excerpts, the model's answer and the answer record with its sources.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ask/ask_excerpts.hpp"
#include "common/json.hpp"

namespace vt::server::ask {

inline constexpr std::size_t kQuestionChars = 4000;
inline constexpr const char* kAskSystem =
    "You answer questions using ONLY the source excerpts provided. Cite every fact with the "
    "source name in brackets like [doc:NAME]. If the sources don't contain the answer, say so "
    "plainly and don't guess. Be concise.";
inline constexpr const char* kReadingStage = "Reading your files\xE2\x80\xA6";

// Thrown by a callback when the client that watches the answer has gone; passes through
// answer_question unchanged.
class ClientGone : public std::runtime_error {
 public:
  ClientGone() : std::runtime_error("the client has gone") {}
};

using StageSink = std::function<void(const std::string& label)>;
using TokenSink = std::function<void(const std::string& piece)>;

// The answer record for a question and optional document ids. Reports each stage and each
// piece of answer text to the callbacks as it happens (both may be empty). Every failure but
// ClientGone becomes the failed record and a "[ask]" line on standard error. Safe from any
// thread; each call has its own model connection.
Json answer_question(const std::string& question, const std::vector<std::string>& ids = {},
                     const StageSink& on_stage = {}, const TokenSink& on_token = {});

// "SOURCES:", the excerpts each under a "=== SOURCE: name ===" line, and the question.
std::string user_prompt(const std::vector<Excerpt>& excerpts, const std::string& question);

// "Answering with " + model + the place of the provider + "…".
std::string answering_stage(const std::string& provider, const std::string& model);

// The records without an answer from a model.
Json nothing_found_record();
Json sign_in_record();
Json signed_out_record();
Json failed_record(const std::string& why);

// The record of an answer: its text, the excerpts' names (best first) and links to their raw
// files (one per name, the later excerpt's), and the engine that answered.
Json answered_record(const std::string& answer, const std::vector<Excerpt>& excerpts,
                     const std::string& provider, const std::string& model);

}  // namespace vt::server::ask
