/*
 * Turns an address into rendered HTML by running a Node script as a child process. render_html
 * checks render_available, waits for one of a limited number of slots, runs the script and repairs
 * its output into UTF-8. Settings come from the environment at first use or from
 * install_render_settings. Availability and the slot count are each worked out once from them, so
 * an install has to come before the first render.
 */
#include "track/render_page.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <semaphore>

#include "common/paths.hpp"
#include "common/process.hpp"
#include "common/utf8.hpp"

namespace vt::track {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : fallback;
}

// Falls back when the variable is unset, empty, not wholly a number or below `least`: "45s" leaves
// `end` on the "s" and is refused. An integer type drops the fraction, so "1500.7" becomes 1500.
template <typename Number>
Number env_number(const char* name, Number fallback, Number least) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  const double read = std::strtod(value, &end);
  // Written as a negated >= so that NaN, which fails the comparison, also falls back.
  if (*end != '\0' || !(read >= static_cast<double>(least))) return fallback;
  return static_cast<Number>(read);
}

std::mutex settings_mutex;
std::unique_ptr<const RenderSettings> installed;

// Up to this many slots; the setting picks how many are open.
using Slots = std::counting_semaphore<64>;

Slots& slots() {
  // A count above the semaphore's maximum is undefined and zero would block each render, hence 1
  // to 64; 100 workers give 64.
  static Slots open(std::min(64, std::max(1, render_settings().workers)));
  return open;
}

}  // namespace

RenderSettings read_render_settings() {
  RenderSettings s;
  s.enabled = env_or("ENABLE_HEADLESS_RENDER", "1") == "1";
  if (const char* node = std::getenv("NODE_BIN"); node && *node) {
    s.node = node;
  } else if (const auto found = process::find_program("node")) {
    s.node = found->string();
  }
  s.nav_ms = env_number<long>("URL_RENDER_NAV_MS", 22000, 1);
  s.limit_s = env_number<double>("URL_RENDER_TIMEOUT", 45, 1);
  s.workers = env_number<int>("URL_RENDER_WORKERS", 3, 1);
  s.script = paths::program_dir() / "render_page.mjs";
  return s;
}

const RenderSettings& render_settings() {
  std::lock_guard lock(settings_mutex);
  if (!installed) installed = std::make_unique<const RenderSettings>(read_render_settings());
  return *installed;
}

void install_render_settings(RenderSettings settings) {
  std::lock_guard lock(settings_mutex);
  // The earlier settings stay alive: a reference handed out may still be in use.
  static std::vector<std::unique_ptr<const RenderSettings>> retired;
  if (installed) retired.push_back(std::move(installed));
  installed = std::make_unique<const RenderSettings>(std::move(settings));
}

bool render_available() {
  static const bool available = [] {
    const RenderSettings& s = render_settings();
    std::error_code ec;
    return s.enabled && std::filesystem::is_regular_file(s.script, ec) &&
           process::find_program(s.node).has_value();
  }();
  return available;
}

std::optional<std::string> render_html(const std::string& url) {
  if (!render_available()) return std::nullopt;
  const RenderSettings& s = render_settings();
  // The limit applies twice: with the default, up to 45 s waiting and then up to 45 s rendering.
  const auto wait = std::chrono::duration<double>(s.limit_s);
  if (!slots().try_acquire_for(std::chrono::duration_cast<std::chrono::milliseconds>(wait)))
    return std::nullopt;
  // Gives the slot back on each way out, exceptions included.
  struct Release {
    ~Release() { slots().release(); }
  } release;
  // The script runs in a process group of its own, killed whole (browser included) at the limit.
  const std::optional<process::ProgramRun> run = process::run_for_output(
      {s.node, s.script.string(), url, std::to_string(s.nav_ms)}, s.limit_s);
  if (!run || run->timed_out || run->exit_status != 0 || run->output.empty()) return std::nullopt;
  return utf8::repair(run->output);
}

}  // namespace vt::track
