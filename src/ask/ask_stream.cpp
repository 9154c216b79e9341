#include "ask/ask_stream.hpp"

#include "ask/ask_answer.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "formats/text_decoding.hpp"
#include "http/event_stream.hpp"
#include "http/guard.hpp"
#include "workspace/long_jobs.hpp"

namespace vt::server::ask {

std::vector<std::string> ask_document_ids(std::string_view docs) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= docs.size() && ids.size() < kMaxAskDocuments) {
    std::size_t comma = docs.find(',', start);
    if (comma == std::string_view::npos) comma = docs.size();
    if (comma > start) ids.emplace_back(docs.substr(start, comma - start));
    start = comma + 1;
  }
  return ids;
}

Result get_ask_stream(Request& request, Responder& out) {
  // A question spends the user's Claude key or hosted answers: no other site may start one,
  // for example through an image tag.
  if (auto refused = cross_site_refusal(request)) return refused;
  const std::string question = utf8::first_chars(
      text::trim(url::query_value(request.query, "question").value_or("")), kQuestionChars);
  const std::vector<std::string> ids =
      ask_document_ids(url::query_value(request.query, "docs").value_or(""));

  if (!begin_event_stream(out)) return std::nullopt;
  // An answer being written counts in the program's busy check until the stream ends.
  const auto answering = shared::start_long_job("answer");
  auto send = [&out](std::string_view name, const Json& data) {
    if (!send_event(out, name, data)) throw ClientGone();
  };
  bool started = false;
  try {
    const Json record = answer_question(
        question, ids,
        [&](const std::string& label) {
          send("stage", Json{{"label", label}});
        },
        [&](const std::string& piece) {
          if (!started) {
            send("answer_start", Json::object());
            started = true;
          }
          send("answer_token", Json{{"text", piece}});
        });
    send("result", record);
  } catch (const ClientGone&) {
    return std::nullopt;  // nothing more is written, and no `done`
  }
  send_event(out, "done", Json::object());  // a failure here changes nothing
  return std::nullopt;
}

}  // namespace vt::server::ask
