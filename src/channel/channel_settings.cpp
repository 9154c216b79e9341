/*
 * Builds the channel analysis's settings from environment variables laid over the defaults in
 * ChannelSettings, and shares them across threads through one atomic pointer. The first caller of
 * channel_settings() triggers the reading; later calls load the pointer without locking. Both that
 * first reading and a replacement publish a complete new object while holding the mutex.
 */
#include "channel/channel_settings.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "common/paths.hpp"
#include "common/text.hpp"

namespace vt::channel {
namespace {

// A variable set to an empty text counts as unset.
std::string setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? vt::text::trim(value) : fallback;
}

// Installed settings are never freed, so a reference from channel_settings() outlives a
// replacement.
std::mutex install_mutex;
std::atomic<const ChannelSettings*> installed{nullptr};

}  // namespace

ChannelSettings read_channel_settings() {
  ChannelSettings s;
  s.ytdlp = setting("VT_YTDLP", s.ytdlp);
  s.ffmpeg = setting("VT_FFMPEG", s.ffmpeg);
  s.tesseract = setting("VT_TESSERACT", s.tesseract);
  s.face_cascade = setting("VT_FACE_CASCADE", s.face_cascade.string());
  s.whisper_model = setting(
      "VT_WHISPER_MODEL", (paths::program_data_dir() / "models" / "ggml-base.en-q8_0.bin").string());
  // A given list replaces the default hosts instead of adding to them.
  if (const char* hosts = std::getenv("VT_VIDEO_HOSTS"); hosts && *hosts) {
    s.video_hosts = vt::text::comma_list(hosts);
  }
  s.shorts_base = setting("VT_SHORTS_URL", s.shorts_base);
  const std::filesystem::path home = paths::user_home();
  s.cookie_profiles = {{"chrome", home / ".config" / "google-chrome"},
                       {"chromium", home / ".config" / "chromium"}};
  return s;
}

const ChannelSettings& channel_settings() {
  if (const ChannelSettings* current = installed.load()) return *current;
  std::lock_guard lock(install_mutex);
  // Tested again under the lock: another thread may have installed settings since the load above,
  // and they must not be overwritten.
  if (!installed.load()) installed.store(new ChannelSettings(read_channel_settings()));
  return *installed.load();
}

void install_channel_settings(ChannelSettings settings) {
  std::lock_guard lock(install_mutex);
  installed.store(new ChannelSettings(std::move(settings)));
}

}  // namespace vt::channel
