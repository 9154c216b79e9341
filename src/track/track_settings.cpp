/*
 * Reads the feature's settings from environment variables and shares one set of them across the
 * program. The first call to settings() reads the environment; later changes to it have no effect
 * until install_settings puts a new set in place. Reading takes no lock once a set is installed,
 * and both ways of installing go through the same mutex.
 */
#include "track/track_settings.hpp"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "common/text.hpp"
#include "workspace/environment.hpp"

namespace vt::track {
namespace {

std::string setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value && *value ? std::string(value) : fallback;
}

std::string base_setting(const char* name, const std::string& fallback) {
  std::string base = vt::text::trim(setting(name, fallback));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Installed settings are never freed, so a reference from settings() outlives a replacement.
std::mutex install_mutex;
std::atomic<const TrackSettings*> installed{nullptr};

}  // namespace

TrackSettings read_settings() {
  TrackSettings s;
  const char* blocked = std::getenv("TRACK_BLOCKED");
  // Unlike the other settings, a variable set to nothing is used as given here and does not bring
  // back the default list.
  s.blocked = blocked ? vt::text::comma_list(blocked) : kDefaultBlocked;
  s.info_url = setting("TRACK_INFO_URL", std::string(server::kDefaultRemote) + "/research");
  s.mailto = setting("TRACK_MAILTO", "research@veltrada.example");
  const std::string stage = setting("TRACK_STAGE", "");
  s.stage_root = stage.empty() ? server::env().home / ".track_stage" : std::filesystem::path(stage);
  s.github_token = vt::text::trim(setting("GITHUB_TOKEN", ""));
  ServiceBases& b = s.bases;
  b.openalex = base_setting("TRACK_OPENALEX_URL", "https://api.openalex.org");
  b.europepmc = base_setting("TRACK_EUROPEPMC_URL", "https://www.ebi.ac.uk");
  b.europepmc_pages = base_setting("TRACK_EUROPEPMC_PAGES_URL", "https://europepmc.org");
  b.arxiv = base_setting("TRACK_ARXIV_URL", "https://export.arxiv.org");
  b.hn = base_setting("TRACK_HN_URL", "https://hn.algolia.com");
  b.hn_items = base_setting("TRACK_HN_ITEMS_URL", "https://news.ycombinator.com");
  b.lemmy = base_setting("TRACK_LEMMY_URL", "https://lemmy.world");
  b.zenodo = base_setting("TRACK_ZENODO_URL", "https://zenodo.org");
  b.dataverse = base_setting("TRACK_DATAVERSE_URL", "https://dataverse.harvard.edu");
  b.huggingface = base_setting("TRACK_HF_URL", "https://huggingface.co");
  b.github = base_setting("TRACK_GITHUB_URL", "https://api.github.com");
  b.doi = base_setting("TRACK_DOI_URL", "https://doi.org");
  return s;
}

const TrackSettings& settings() {
  // The acquire load pairs with the release store, so a thread that sees the pointer also sees the
  // finished settings behind it.
  if (const TrackSettings* s = installed.load(std::memory_order_acquire)) return *s;
  std::lock_guard lock(install_mutex);
  // Checked again under the lock, because another thread may have installed a set while this one
  // waited. The mutex already orders the two, so a relaxed load is enough.
  if (!installed.load(std::memory_order_relaxed))
    installed.store(new TrackSettings(read_settings()), std::memory_order_release);
  return *installed.load(std::memory_order_acquire);
}

void install_settings(TrackSettings s) {
  std::lock_guard lock(install_mutex);
  // A caller holding an earlier reference keeps seeing the old values; only new calls to
  // settings() get these.
  installed.store(new TrackSettings(std::move(s)), std::memory_order_release);
}

std::string user_agent() {
  return std::string(kProductToken) + "/1.0 (+" + settings().info_url + ")";
}

}  // namespace vt::track
