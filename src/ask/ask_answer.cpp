/*
 * A question passes through the AI settings, the gathering of excerpts and one of three model
 * routes, and leaves as a JSON record unless the client has gone. answer_question runs this path
 * and returns early with a fixed record when sign-in is needed or no excerpt was found, so those
 * cases cost no model call. Streamed pieces go both to the callback and into one string, which
 * becomes the recorded answer.
 */
#include "ask/ask_answer.hpp"

#include "account/account.hpp"
#include "account/ai_settings.hpp"
#include "ask/ask_gather.hpp"
#include "ask/ask_models.hpp"
#include "common/json_io.hpp"
#include "common/http_client.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"

namespace vt::server::ask {
namespace {

constexpr const char* kLengthNote = "The answer stops where the model reached its length limit.";

void add_notes(Json& record, const std::vector<std::string>& notes) {
  if (!notes.empty()) record["notes"] = notes;
}

}  // namespace

// The name on each source line is what kAskSystem tells the model to cite, and a blank line parts
// one excerpt from the next.
std::string user_prompt(const std::vector<Excerpt>& excerpts, const std::string& question) {
  std::string context;
  for (std::size_t i = 0; i < excerpts.size(); ++i) {
    if (i > 0) context += "\n\n";
    context += "=== SOURCE: " + excerpts[i].name + " ===\n" + excerpts[i].text;
  }
  return "SOURCES:\n" + context + "\n\nQUESTION: " + question;
}

// Any provider other than ollama and claude gets the hosted wording, which matches the final else
// in answer_question.
std::string answering_stage(const std::string& provider, const std::string& model) {
  const char* place = provider == "ollama"   ? "on this computer"
                      : provider == "claude" ? "with your key"
                                             : "(free, Veltrada)";
  return "Answering with " + model + " " + place + "\xE2\x80\xA6";
}

Json nothing_found_record() {
  return Json{{"answer",
               "I couldn't find anything about that in your files. Try different words, or "
               "name a file."},
              {"sources", Json::array()}};
}

Json sign_in_record() {
  const std::string text =
      "Sign in with Google to ask for free, or use your own AI (click AI). Reading your files "
      "works without signing in.";
  return Json{
      {"answer", text}, {"message", text}, {"error", "sign_in"}, {"sources", Json::array()}};
}

Json signed_out_record() {
  const std::string text =
      "You're signed out of Veltrada. Click AI and continue with Google to sign in again.";
  return Json{
      {"answer", text}, {"message", text}, {"error", "signed_out"}, {"sources", Json::array()}};
}

// Unlike in the sign-in records, the answer stays empty here and the reason is found only in the
// message.
Json failed_record(const std::string& why) {
  return Json{{"answer", ""},
              {"error", "ask_failed"},
              {"message", "Couldn't answer: " + why},
              {"sources", Json::array()}};
}

Json answered_record(const std::string& answer, const std::vector<Excerpt>& excerpts,
                     const std::string& provider, const std::string& model) {
  Json sources = Json::array();
  Json links = Json::object();
  for (const auto& e : excerpts) {
    sources.push_back(e.name);
    links[e.name] = "/qvl/warehouse/documents/" + url::percent_encode(e.id, "") + "/raw";
  }
  return Json{{"answer", answer},
              {"sources", sources},
              {"source_links", links},
              {"engine", {{"provider", provider}, {"model", model}}}};
}

Json answer_question(const std::string& raw_question, const std::vector<std::string>& ids,
                     const StageSink& on_stage, const TokenSink& on_token) {
  try {
    // Trimming comes before the cut, so leading blanks use up none of the 4000 characters. A
    // question of blanks only ends up empty, and the throw below turns it into a failed record.
    const std::string question = utf8::first_chars(text::trim(raw_question), kQuestionChars);
    if (question.empty()) throw ModelError("Type a question first.");
    const Json settings = ai_settings::ai_settings();
    const std::string provider = json_io::text_member(settings, "provider");
    const std::string model = json_io::text_member(settings, "model");
    // Checked before gathering, so no file is read for a question that cannot be sent.
    if (provider == "veltrada" && !settings.value("ready", false)) return sign_in_record();

    if (on_stage) on_stage(kReadingStage);
    const Gathered gathered = gather(question, ids);
    if (gathered.excerpts.empty()) {
      Json record = nothing_found_record();
      add_notes(record, gathered.notes);
      return record;
    }
    if (on_stage) on_stage(answering_stage(provider, model));
    const std::string prompt = user_prompt(gathered.excerpts, question);

    std::string answer;
    const PieceSink take = [&](const std::string& piece) {
      answer += piece;
      if (on_token) on_token(piece);
    };
    StreamEnd end;
    if (provider == "claude") {
      end = claude_stream(model, kAskSystem, prompt, ai_settings::claude_key(), take);
    } else if (provider == "ollama") {
      end = ollama_stream(model, kAskSystem, prompt, take);
    } else {
      // Only a signed-out reply is handled here; other failures, including one from the profile
      // check, go on to the outer handlers.
      try {
        const std::string whole = hosted_answer(question, gathered.excerpts);
        // An empty answer sends no token: the page shows the record instead.
        if (!whole.empty()) take(whole);
      } catch (const HostedSignedOut&) {
        // The profile check drops the key when the service refuses it there too.
        account::account_status(true);
        return signed_out_record();
      }
    }
    Json record = answered_record(answer, gathered.excerpts, provider, model);
    // Notes on left-out files come first and the length note last; the copy is needed because
    // gathered is const.
    std::vector<std::string> notes = gathered.notes;
    if (end.length_limit) {
      record["truncated"] = true;
      notes.push_back(kLengthNote);
    }
    add_notes(record, notes);
    return record;
  } catch (const ClientGone&) {
    // ClientGone derives from std::runtime_error, so this handler must stand before the general
    // one, which would otherwise turn it into a failed record.
    throw;
  } catch (const std::exception& e) {
    log::line("ask", e.what());
    return failed_record(e.what());
  }
}

}  // namespace vt::server::ask
