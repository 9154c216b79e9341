/*
 * Answers the web requests for the reviews feature: its state, saving a pipeline, starting a run,
 * and setting or removing the Google key. rp_state gathers everything the page shows into one
 * object, with the helpers above it adding plans, recent runs and document ids. The handlers turn
 * a refused change or a rejected key into a bad-request error. Keys go out only as a flag or their
 * last few characters.
 */
#include "reviews/reviews_routes.hpp"

#include "common/json_io.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "http/client_error.hpp"
#include "reviews/channel_state.hpp"
#include "reviews/pipelines.hpp"
#include "reviews/places_client.hpp"
#include "reviews/reviews_run.hpp"
#include "reviews/reviews_service.hpp"
#include "reviews/reviews_tables.hpp"
#include "reviews/run_start.hpp"
#include "reviews/run_status.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/document_id.hpp"
#include "http/request_body.hpp"

namespace vt::reviews {
namespace {

constexpr std::size_t kRunsShown = 12;
constexpr std::size_t kTailChars = 4;

// Takes the pipeline by value and adds to the copy. A plan that fails becomes an error text inside
// its own pipeline, so one bad pipeline doesn't spoil the whole state.
Json with_plan(Json pipeline, const Store& store) {
  try {
    pipeline["plan"] = plan(store, pipeline);
  } catch (const std::exception& failure) {
    pipeline["plan"] = Json{{"error", failure.what()}};
  }
  pipeline["steps"] = Json::array();
  for (std::string_view step : kSteps) pipeline["steps"].push_back(step);
  return pipeline;
}

Json recent_runs(const Store& store) {
  Json runs = Json::array();
  for (Json record : store.runs()) {
    // Counts the runs kept so far, so records that are not objects take up none of the places.
    if (runs.size() >= kRunsShown) break;
    if (!record.is_object()) continue;
    Json docs = Json::array();
    // The record is a copy, so adding the document list leaves the stored run as it is. File
    // entries that are not text are passed over.
    for (const Json& file : record.value("files", Json::array()))
      if (file.is_string()) docs.push_back({{"path", file}, {"id", rp_doc(file.get<std::string>())}});
    record["docs"] = std::move(docs);
    runs.push_back(std::move(record));
  }
  return runs;
}

// Lists every ready answer, built or not; one without a file on disk has an empty id.
Json ready_answer_documents() {
  Json answers = Json::object();
  for (const AnswerFile& a : kAnswers) {
    const std::string file = std::string(kOutDir) + "/" + kReadyAnswersDir + "/" + std::string(a.file);
    answers[std::string(a.slug)] = {{"file", file}, {"id", rp_doc(file)}};
  }
  return answers;
}

}  // namespace

std::string rp_doc(const std::string& relative) {
  // The same id the document scan gives the file: its root's real path joined with the path
  // below it.
  const fs::path path = paths::real_path(service().store->my_folder()) / relative;
  std::error_code ec;
  // The error code overload keeps an unreadable path from throwing; it counts as no file.
  if (!fs::is_regular_file(path, ec)) return "";
  return server::doc_id(path.string());
}

Json rp_state() {
  const Service feature = service();
  const Store& store = *feature.store;
  Json pipelines = Json::array();
  for (const Json& p : rp_configs()) pipelines.push_back(with_plan(p, store));
  Json states = Json::array();
  for (const Metro& m : metros()) states.push_back({{"code", m.code}, {"name", m.name}, {"city", m.city}});
  Json trades = Json::array();
  for (std::string_view t : kTrades) trades.push_back(t);
  const Json secrets = server::load_secrets();
  // Trimmed before use, so a key of blanks alone shows as not set.
  const std::string key = text::trim(server::secret_value(secrets, server::kGoogleKey));
  return Json{
      {"pipelines", std::move(pipelines)},
      {"runs", recent_runs(store)},
      {"status", status_copy()},
      {"trades", std::move(trades)},
      {"states", std::move(states)},
      {"key", {{"set", !key.empty()}, {"tail", key.empty() ? "" : utf8::last_chars(key, kTailChars)}}},
      {"answers", ready_answer_documents()},
      {"price_per_call", kPricePerCall},
      {"google_free_month", kGoogleFreeMonth},
      {"folder", kOutDir},
      {"channel", channel_state()},
      {"claude_key", !text::trim(server::secret_value(secrets, server::kAnthropicKey)).empty()},
  };
}

server::Result get_pipelines(server::Request&, server::Responder&) {
  return server::Answer::of(200, rp_state());
}

server::Result post_save(server::Request& request, server::Responder&) {
  try {
    // Only RefusedChange is reworded as a bad request; other exceptions pass through.
    return server::Answer::of(200, Json{{"ok", true}, {"pipeline", rp_save(server::body_object(request))}});
  } catch (const RefusedChange& refused) {
    throw server::BadRequest(refused.what());
  }
}

server::Result post_run(server::Request& request, server::Responder&) {
  const Json body = server::body_object(request);
  std::string id = json_io::text_member(body, "id");
  if (id.empty()) id = kDefaultPipelineId;
  // Only a JSON true counts: a missing member, the text "true" or the number 1 leaves it false.
  const bool fresh = body.value("fresh", Json(false)) == true;
  return server::Answer::of(200, rp_start(id, fresh));
}

server::Result post_google_key(server::Request& request, server::Responder&) {
  const std::string key = text::trim(json_io::text_member(server::body_object(request), "key"));
  // A blank key is the way to remove the stored one, and needs no check with Google.
  if (key.empty()) {
    server::update_secrets([](Json& secrets) { secrets.erase(server::kGoogleKey); });
    return server::Answer::of(200, Json{{"ok", true}, {"removed", true}});
  }
  // Checked before the secrets are locked: the check is a network call.
  auto [accepted, message] = places::check_key(key);
  // Thrown before anything is stored, so a rejected key leaves the earlier one in place.
  if (!accepted) throw server::BadRequest(message);
  server::update_secrets([&](Json& secrets) { secrets[server::kGoogleKey] = key; });
  return server::Answer::of(200, Json{{"ok", true}, {"tail", utf8::last_chars(key, kTailChars)}});
}

}  // namespace vt::reviews
