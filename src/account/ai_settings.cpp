/*
 * Decides which AI provider answers and lets the page change that choice. ai_settings gathers the
 * saved configuration, the stored Claude key, the models Ollama lists and the vendor account
 * status into one record, with the provider in effect and whether it is ready. post_ai either
 * replaces the key, after trying it against Anthropic, or saves the model and provider choices. It
 * then builds the record afresh, so the reply shows the state after the change.
 */
#include "account/ai_settings.hpp"

#include <algorithm>

#include "account/account.hpp"
#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"
#include "workspace/settings.hpp"
#include "http/request_body.hpp"

namespace vt::server::ai_settings {
namespace {

constexpr std::array<const char*, 4> kPins = {"auto", "claude", "ollama", "veltrada"};

template <std::size_t N>
bool is_one_of(const Json& value, const std::array<const char*, N>& list) {
  // Tested first because get_ref throws when the value is not a string.
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return std::any_of(list.begin(), list.end(), [&](const char* item) { return text == item; });
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Vision and coding models answer questions about documents poorly; the automatic pick
// prefers general chat models.
bool is_general_model(const std::string& name) {
  if (contains(name, "vision") || contains(name, "-vl") || contains(name, "code")) return false;
  // A "-v" followed by a digit also rules a model out: "name-v2" fails and "name-video" passes.
  // The search goes on after a harmless match, so "a-vx-v2" is caught at its second "-v".
  for (auto at = name.find("-v"); at != std::string::npos; at = name.find("-v", at + 1))
    if (at + 2 < name.size() && name[at + 2] >= '0' && name[at + 2] <= '9') return false;
  return true;
}

// A missing or non-numeric size counts as 0, which pick_ollama_model ranks as the smallest.
std::int64_t size_of(const Json& entry) {
  auto it = entry.find("size");
  if (it == entry.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number()) return static_cast<std::int64_t>(it->get<double>());
  return 0;
}

// Null becomes "", which post_ai takes as a request to remove the key. Other non-string values are
// used as their JSON text, so 123 becomes "123"; the replace handler keeps invalid UTF-8 from
// throwing.
std::string key_text(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Call this after the change is stored, because it reads the settings again. That includes asking
// Ollama for its models.
Json with_outcome(bool ok, const std::string& error = "") {
  Json record = ai_settings();
  record["ok"] = ok;
  if (!error.empty()) record["error"] = error;
  return record;
}

// Members that are absent or not accepted leave the saved value as it was, so an empty model name
// does not clear the earlier one.
void change_settings(const Json& body) {
  update_config([&](Json& cfg) {
    Json& ai = cfg["ai"];
    // Indexing creates a null when "ai" is absent, and the file may hold another type there; the
    // assignments below need an object.
    if (!ai.is_object()) ai = Json::object();
    if (auto m = body.find("model"); m != body.end()) {
      std::string model = m->is_string() ? m->get<std::string>() : m->is_number() ? m->dump() : "";
      if (!model.empty()) ai["model"] = utf8::first_chars(model, kModelNameLimit);
    }
    if (auto m = body.find("claude_model"); m != body.end() && is_one_of(*m, kClaudeModels))
      ai["claude_model"] = *m;
    if (auto m = body.find("provider"); m != body.end() && is_one_of(*m, kPins))
      ai["provider"] = *m;
  });
}

}  // namespace

// nullopt means no usable answer came from Ollama, while an empty list means it answered but has
// no chat model. ai_settings reports `running` from this difference.
std::optional<std::vector<OllamaModel>> ollama_models() {
  http::Response response;
  try {
    response = http::get(env().ollama + "/api/tags", 2);
  } catch (const http::NetworkError&) {
    return std::nullopt;
  }
  if (!response.ok()) return std::nullopt;
  auto answer = json_io::parse(response.body);
  if (!answer || !answer->is_object()) return std::nullopt;
  std::vector<OllamaModel> models;
  auto list = answer->find("models");
  if (list == answer->end() || !list->is_array()) return models;
  for (const auto& entry : *list) {
    const std::string name = json_io::text_member(entry, "name");
    // Embedding models cannot chat.
    if (name.empty() || contains(name, "embed")) continue;
    models.push_back({name, size_of(entry)});
  }
  return models;
}

std::optional<std::string> pick_ollama_model(const std::vector<OllamaModel>& models,
                                             const std::string& configured) {
  if (models.empty()) return std::nullopt;
  // An exact match with the configured name wins even for a vision or coding model; the
  // general-model filter applies to the automatic pick.
  for (const auto& m : models)
    if (!configured.empty() && m.name == configured) return configured;
  std::vector<const OllamaModel*> candidates;
  for (const auto& m : models)
    if (is_general_model(m.name)) candidates.push_back(&m);
  // If no general model is installed, all models compete. As the list is not empty here,
  // candidates.front() below is valid.
  if (candidates.empty())
    for (const auto& m : models) candidates.push_back(&m);
  const OllamaModel* best = candidates.front();
  // The smallest model wins, and the strict comparison keeps the first of equals: sizes 4, 2, 2
  // give the second entry.
  for (const auto* m : candidates)
    if (m->size < best->size) best = m;
  return best->name;
}

std::string claude_key() { return text::trim(secret_value(load_secrets(), kAnthropicKey)); }

std::string masked_key(const std::string& key) {
  // The mask shows 7 + 4 characters, so a key of 12 or fewer would be almost fully visible. A
  // 13-character "abcdefghijklm" becomes "abcdefg…jklm", with two characters hidden.
  if (utf8::count_chars(key) <= 12) return "";
  return utf8::first_chars(key, 7) + "\xE2\x80\xA6" + utf8::last_chars(key, 4);
}

// Returns whether the key was accepted and, if not, a sentence that post_ai passes to the page as
// `error`. A network failure counts as not accepted, so the key is not stored then.
std::pair<bool, std::string> check_claude_key(const std::string& key) {
  // A key with control characters would break the request's header lines.
  if (text::has_control_chars(key)) return {false, "That key didn't work."};
  http::Request request;
  request.url = env().anthropic + "/v1/models?limit=1";
  request.headers = {{"x-api-key", key}, {"anthropic-version", kAnthropicVersion}};
  request.timeout_s = 15;
  // A redirect would carry the key's header to another address.
  request.follow_redirects = false;
  http::Response response;
  try {
    response = http::send(request);
  } catch (const http::NetworkError&) {
    return {false, "Couldn't reach Anthropic. Check your internet connection."};
  }
  if (response.ok()) return {true, ""};
  if (response.status == 401) return {false, "That key didn't work."};
  if (response.status == 403) return {false, "That key doesn't have access."};
  return {false, "Anthropic answered " + std::to_string(response.status) + "."};
}

Json ai_settings() {
  const Json cfg = load_config();
  const Json ai = cfg.contains("ai") && cfg["ai"].is_object() ? cfg["ai"] : Json::object();
  const std::string pinned =
      json_io::text_member(ai, "provider").empty() ? "auto" : json_io::text_member(ai, "provider");
  // A missing or unlisted stored model falls back to the first entry of kClaudeModels, which makes
  // that list's order matter.
  const std::string claude_model =
      ai.contains("claude_model") && is_one_of(ai["claude_model"], kClaudeModels)
          ? ai["claude_model"].get<std::string>()
          : kClaudeModels.front();
  const std::string key = claude_key();
  const auto models = ollama_models();
  // Empty both when Ollama gave no usable answer and when it has no chat model, so ollama_usable
  // covers the two cases.
  const auto picked = models ? pick_ollama_model(*models, json_io::text_member(ai, "model")) : std::nullopt;
  const Json account = account::account_status();

  const bool claude_usable = !key.empty();
  const bool ollama_usable = picked.has_value();
  const bool veltrada_usable = account.value("signed_in", false);
  // A pin takes effect only while its provider is usable. With "ollama" pinned and no model
  // available, `provider` is "veltrada" while `pinned` still says "ollama". "auto" has no branch
  // of its own and also gives "veltrada".
  std::string provider = "veltrada";
  if (pinned == "claude" && claude_usable) provider = "claude";
  if (pinned == "ollama" && ollama_usable) provider = "ollama";

  Json model_list = Json::array();
  if (models)
    for (const auto& m : *models) model_list.push_back(Json{{"name", m.name}, {"size", m.size}});
  Json veltrada = account;
  veltrada["signin"] = "/qvl/local/link-start";

  Json record;
  record["ollama"] = Json{{"running", models.has_value()},
                          {"models", model_list},
                          {"url", env().ollama},
                          {"get", kOllamaDownload},
                          {"model", picked ? Json(*picked) : Json(nullptr)}};
  // The record goes to the page, so it holds the masked key and not the key itself.
  record["claude"] = Json{{"has_key", claude_usable},
                          {"masked", masked_key(key)},
                          {"model", claude_model},
                          {"models", kClaudeModels},
                          {"get", kAnthropicKeysPage}};
  record["veltrada"] = veltrada;
  record["pinned"] = pinned;
  record["provider"] = provider;
  if (provider == "claude") {
    record["ready"] = claude_usable;
    record["model"] = claude_model;
  } else if (provider == "ollama") {
    record["ready"] = ollama_usable;
    // picked holds a value here, because provider becomes "ollama" only when ollama_usable is
    // true.
    record["model"] = *picked;
  } else {
    record["ready"] = veltrada_usable;
    record["model"] = "Claude";
  }
  return record;
}

Result get_ai(Request&, Responder&) { return Answer::of(200, ai_settings()); }

Result post_ai(Request& request, Responder&) {
  const auto parsed = json_body_object(request);
  if (!parsed) return Answer::of(400, Json{{"error", "bad_json"}});
  const Json& body = *parsed;

  // A body with `key` is treated as a key change alone: this branch returns, and other settings
  // sent beside it are not applied.
  if (auto member = body.find("key"); member != body.end()) {
    const std::string key = text::trim(key_text(*member));
    if (!key.empty()) {
      // Checked before the secrets are locked: the check is a network call.
      auto [ok, message] = check_claude_key(key);
      // A refused key leaves the stored one untouched. The status is still 200; the page learns of
      // the refusal from `ok` and `error`.
      if (!ok) return Answer::of(200, with_outcome(false, message));
    }
    // An empty key reaches this point without a network check and removes the stored one.
    update_secrets([&](Json& secrets) {
      if (key.empty())
        secrets.erase(kAnthropicKey);
      else
        secrets[kAnthropicKey] = key;
    });
    return Answer::of(200, with_outcome(true));
  }

  change_settings(body);
  return Answer::of(200, with_outcome(true));
}

}  // namespace vt::server::ai_settings
