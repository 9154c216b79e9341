/*
 * Runs one channel or single-video analysis at a time on a background thread and lets callers poll
 * its progress. ch_start checks the link and the needed key, takes the run slot and starts a
 * detached thread on run. That function lists the videos, reads them one by one, then either posts
 * the results to the remote service or writes reports into a folder named after the channel.
 * Progress, files and errors gather in one JSON record that ch_state copies and reshapes for the
 * page. The slot is given back after the run has ended, which is what wait_for_run waits for.
 */
#include "channel/channel_run.hpp"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "channel/json_fields.hpp"
#include "channel/channel_compare.hpp"
#include "channel/report_format.hpp"
#include "channel/safe_name.hpp"
#include "channel/scratch_folder.hpp"
#include "channel/channel_settings.hpp"
#include "channel/video_downloader.hpp"
#include "channel/video_links.hpp"
#include "channel/report_numbers.hpp"
#include "channel/website_reports.hpp"
#include "common/atomic_write.hpp"
#include "common/crypto.hpp"
#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/paths.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "common/wall_clock.hpp"
#include "formats/csv_text.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"
#include "workspace/scan_cache.hpp"

namespace vt::channel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoVideos =
    "No videos found at that link. For Instagram, sign in to Instagram in Microsoft Edge first.";
constexpr const char* kNoSpeech = "None of the videos had speech to analyze.";
// Same formula as cost_of, for 775 input and 2140 output tokens at prices per million. ch_state
// hands it out unrounded as the estimate for one video.
constexpr double kPerVideo = kPriceIn * 775 / 1'000'000 + kPriceOut * 2140 / 1'000'000;

// The status record: written by the run thread only, read through snapshots; one mutex.
std::mutex status_mutex;
// ch_start and run each replace the whole record, so nothing from the previous run lingers. Until
// the first start it holds only "running".
Json status = Json{{"running", false}};

// The run slot: taken by the start request without waiting, released by the run thread.
std::atomic<bool> run_slot{false};
// Guards the release of the slot, not the taking: ch_start takes it with an atomic exchange and
// never locks this.
std::mutex slot_mutex;
std::condition_variable slot_released;

// Guards the two replaceable parts below. run copies both under this lock, so a change made during
// a run takes effect with the next one.
std::mutex seams_mutex;
VideoReader reader;
ComparisonBuilder comparison;

// The flag is cleared under slot_mutex so that wait_for_run cannot test it, find it still set, and
// miss the notification before it starts to sleep.
void release_slot() {
  {
    std::lock_guard lock(slot_mutex);
    run_slot.store(false);
  }
  slot_released.notify_all();
}

// The change runs with status_mutex held, and that mutex is not recursive: a change must not call
// update, add_error or add_file, or the thread deadlocks.
template <typename Change>
void update(Change change) {
  std::lock_guard lock(status_mutex);
  change(status);
}

double cost_of(const TokenCounts& tokens) {
  return round_half_even((tokens.input * kPriceIn + tokens.output * kPriceOut) / 1'000'000, 3);
}

// Error texts go to the page: no key may appear in them, whatever a service echoed back.
std::string scrubbed(std::string text, const RunSettings& settings) {
  for (const std::string* key : {&settings.account_key, &settings.claude_key}) {
    // An empty key would match at every position and the loop below would never end. In plan mode
    // the Claude key may well be empty, since ch_start does not require it there.
    if (key->size() < 4) continue;
    for (auto at = text.find(*key); at != std::string::npos; at = text.find(*key, at))
      text.replace(at, key->size(), "[key]");
  }
  return text;
}

// The text is prepared before update takes the lock, so the lock covers only the append.
void add_error(const std::string& text, const RunSettings& settings, std::size_t limit) {
  std::string clean = utf8::first_chars(scrubbed(utf8::repair(text), settings), limit);
  update([&](Json& s) { s["errors"].push_back(clean); });
}

void add_file(const fs::path& path) {
  update([&](Json& s) { s["files"].push_back(path.string()); });
}

// Carries a message meant to be shown as it stands. run catches it as a std::exception like any
// other failure, so the type alone changes nothing in the handling.
class RunFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes the run of name characters after "@" or after "instagram.com/", whichever comes first in
// the link. A link ending in "/@some.name/videos" gives "some.name"; a link with neither gives an
// empty string, and run then falls back to a video title.
std::string handle_name(const std::string& link) {
  auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  };
  std::size_t at = link.find('@');
  // Lowercasing ASCII keeps the length, so a position found in the lowered copy is also valid in
  // the original link.
  std::size_t insta = text::ascii_lower(link).find("instagram.com/");
  std::size_t start = std::string::npos;
  if (at != std::string::npos) start = at + 1;
  if (insta != std::string::npos && (start == std::string::npos || insta < at))
    start = insta + std::string_view("instagram.com/").size();
  if (start == std::string::npos) return {};
  std::size_t end = start;
  while (end < link.size() && name_char(link[end])) ++end;
  return link.substr(start, end - start);
}

// Each failure is thrown with its own wording. run catches them around the comparison alone, so a
// missing reference does not end the run.
Json reference(const RunSettings& settings) {
  http::Response reply;
  try {
    reply = http::get(settings.reference_url, 30);
  } catch (const http::NetworkError& error) {
    throw std::runtime_error(std::string("The creator reference could not be fetched: ") +
                             error.what());
  }
  if (!reply.ok())
    throw std::runtime_error("The creator reference could not be fetched (HTTP " +
                             std::to_string(reply.status) + ").");
  auto parsed = json_io::parse(reply.body);
  if (!parsed || !parsed->is_object())
    throw std::runtime_error("The creator reference is not a JSON object.");
  return *parsed;
}

// Throws only when the service cannot be reached; otherwise it returns a JSON object, and run
// decides from its "ok" field.
Json send_to_plan(const std::string& name, const std::string& link, const Json& results,
                  const RunSettings& settings) {
  update([](Json& s) {
    s["step"] = "Sending to Veltrada";
    s["msg"] = "";
  });
  Json body = {{"name", name}, {"url", link}, {"videos", results}};
  http::Response reply;
  try {
    reply = http::post_json(settings.remote + kIngestPath, body, 120,
                            {{"X-Api-Key", settings.account_key}});
  } catch (const http::NetworkError& error) {
    throw RunFailed(std::string("Veltrada could not be reached: ") + error.what());
  }
  auto parsed = json_io::parse(reply.body);
  // The body is tried before the status, because an HTTP error may carry a JSON object with the
  // service's own message. Without such a body, a 502 becomes ok=false with "HTTP 502", and a
  // success status becomes an empty object, which run treats as not accepted.
  if (parsed && parsed->is_object()) return *parsed;
  if (!reply.ok()) return Json{{"ok", false}, {"error", "HTTP " + std::to_string(reply.status)}};
  return Json::object();
}

// The header line is written even when the result has no beats array, so the file is never empty.
std::string beats_csv(const Json& result) {
  std::string out = server::csv_line({"seconds", "type", "what", "text"});
  auto beats = result.find("beats");
  if (beats == result.end() || !beats->is_array()) return out;
  for (const Json& beat : *beats) {
    if (!beat.is_object()) continue;
    std::string seconds;
    auto t = beat.find("t");
    if (t != beat.end()) {
      // The integer test must come first, since is_number is also true for integers. A time of any
      // other type leaves the cell blank.
      if (t->is_number_integer()) seconds = std::to_string(t->get<long long>());
      else if (t->is_number()) seconds = shortest_real(t->get<double>());
      else if (t->is_string()) seconds = t->get<std::string>();
    }
    out += server::csv_line({seconds, text_field(beat, "type"), text_field(beat, "what"),
                             text_field(beat, "text")});
  }
  return out;
}

void write_beats_files(const Json& results, const fs::path& folder) {
  std::set<std::string> used;
  for (const Json& result : results) {
    std::string base = safe(text_field(result, "title"), 60);
    // Two titles that clean to the same name get their own files: "name (2)", "name (3)".
    std::string name = base;
    // Only names from this call are compared, so a later run into the same folder writes to the
    // same paths again. The suffix is added after the title was cut to 60, so a name can be longer
    // than that.
    for (int n = 2; used.count(name); ++n) name = base + " (" + std::to_string(n) + ")";
    used.insert(name);
    fs::path path = folder / (name + " - beats.csv");
    write_file_atomic(path, beats_csv(result));
    add_file(path);
  }
}

// The environment variable wins when it is set and not empty. All trailing slashes are dropped
// before the path is appended.
std::string reference_url() {
  const char* base = std::getenv("VT_REFERENCE_BASE");
  std::string address = base && *base ? base : server::kDefaultRemote;
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address + kReferencePath;
}

}  // namespace

// A reader whose read member is set is used whole, with no fallback for its other members. One
// with an empty read brings back the default reader.
void set_video_reader(VideoReader r) {
  std::lock_guard lock(seams_mutex);
  reader = std::move(r);
}

// Passing an empty builder brings back compare_build.
void set_comparison_builder(ComparisonBuilder builder) {
  std::lock_guard lock(seams_mutex);
  comparison = std::move(builder);
}

namespace {

constexpr double kVideoSeconds = 30 * 60;  // one video's download, reading and labelling

// Reads one video in the reader program beside this one. The Claude key reaches it in an
// owner-only file that is removed afterwards, never on its command line (which other users
// can see).
Json read_in_reader(const std::string& link, const std::string* claude_key, TokenCounts& tokens) {
  // A null key selects the "read" command with just the link; otherwise "one" also gets the path
  // of the key file as its last argument.
  const fs::path program = paths::program_dir() / "veltrada-video-reader";
  std::vector<std::string> argv = {program.string(), claude_key ? "one" : "read", link};
  // Created only when there is a key. As a local object it also ends when an exception leaves the
  // function before the reset below.
  std::optional<ScratchFolder> private_folder;
  if (claude_key) {
    private_folder.emplace();
    const fs::path key_file = private_folder->path() / "key";
    write_file_atomic(key_file, *claude_key, 0600);
    argv.push_back(key_file.string());
  }
  auto ran = process::run_for_output(argv, kVideoSeconds);
  // The program has finished by now, so the key file goes before any of the checks below can
  // throw.
  private_folder.reset();
  if (!ran) throw std::runtime_error("The video reader could not be started.");
  if (ran->timed_out) throw std::runtime_error("Reading the video took too long.");
  // The output is judged before the exit status, which serves only for the message when no JSON
  // object came back.
  auto answer = json_io::parse(ran->output);
  if (!answer || !answer->is_object())
    throw std::runtime_error("The video reader stopped (exit status " + std::to_string(ran->exit_status) + ").");
  if (answer->contains("error")) throw std::runtime_error(text_field(*answer, "error"));
  // Reached only for an answer without "error", so a failed video adds nothing to the totals. A
  // missing count adds 0.
  tokens.input += answer->value("input_tokens", 0LL);
  tokens.output += answer->value("output_tokens", 0LL);
  return answer->value("result", Json::object());
}

}  // namespace

VideoReader default_video_reader() {
  VideoReader r;
  r.is_channel = [](const std::string& link) { return is_channel(link); };
  r.list_videos = [](const std::string& link) {
    Listing listing = list_entries(listing_link(link), kCap, channel_settings().shorts_base);
    return std::pair{listing.links, listing.name};
  };
  r.read = [](const std::string& link) {
    // The counts are thrown away, so the cost shown for a plan run stays at zero.
    TokenCounts none;
    return read_in_reader(link, nullptr, none);
  };
  r.one = [](const std::string& link, const std::string& key, TokenCounts& tokens) {
    return read_in_reader(link, &key, tokens);
  };
  return r;
}

// Any mode other than "plan" means the local analysis. The run slot is not touched here: ch_start
// takes it before and its thread releases it after.
void run(const std::string& link, const std::string& mode, const RunSettings& settings) {
  const bool plan = mode == "plan";
  VideoReader read_with;
  ComparisonBuilder compare_with;
  {
    std::lock_guard lock(seams_mutex);
    read_with = reader.read ? reader : default_video_reader();
    compare_with = comparison ? comparison : ComparisonBuilder(compare_build);
  }
  update([&](Json& s) {
    s = Json{{"running", true}, {"step", "Reading the channel"}, {"done", 0}, {"total", 0},
             {"files", Json::array()}, {"errors", Json::array()}, {"url", link},
             {"started", wall_clock::now_seconds()}};
  });
  // Declared outside the try so that the closing update can still report the cost of a failed run.
  TokenCounts tokens;
  try {
    std::vector<std::string> links;
    std::string name;
    if (read_with.is_channel(link)) {
      std::tie(links, name) = read_with.list_videos(link);
      // The default reader already passes kCap to its listing, but a reader set from outside may
      // return more.
      if (links.size() > static_cast<std::size_t>(kCap)) links.resize(kCap);
    } else {
      links = {link};
    }
    if (links.empty()) throw RunFailed(kNoVideos);
    update([&](Json& s) {
      s["total"] = links.size();
      s["step"] = "Analyzing videos";
    });
    Json results = Json::array();
    for (std::size_t i = 0; i < links.size(); ++i) {
      update([&](Json& s) {
        s["msg"] = "Video " + std::to_string(i + 1) + " of " + std::to_string(links.size());
      });
      // Each video has its own try: a failure is recorded and the loop goes on, and "done"
      // advances either way.
      try {
        results.push_back(plan ? read_with.read(links[i])
                               : read_with.one(links[i], settings.claude_key, tokens));
      } catch (const std::exception& error) {
        add_error(links[i] + ": " + utf8::first_chars(error.what(), 120), settings, 400);
      }
      update([&](Json& s) {
        s["done"] = i + 1;
        s["cost"] = cost_of(tokens);
      });
    }
    if (results.empty()) throw RunFailed(kNoSpeech);
    // The name comes from the listing, else from the link, else from the first result's title. It
    // is then cleaned, because it becomes a folder name in the local mode.
    if (name.empty()) name = handle_name(link);
    if (name.empty()) name = text_field(results[0], "title");
    name = safe(name, 80);

    if (plan) {
      Json answer = send_to_plan(name, link, results, settings);
      // "ok" is compared as JSON, so a missing or non-boolean value counts as a refusal instead of
      // throwing a type error.
      if (answer.value("ok", Json(false)) != true) {
        std::string message = text_field(answer, "message");
        if (message.empty()) message = text_field(answer, "error");
        if (message.empty()) message = "Veltrada did not accept the videos.";
        throw RunFailed(message);
      }
      update([&](Json& s) {
        s["step"] = "Done";
        s["ok"] = true;
        s["remote_job"] = answer.contains("job") ? answer["job"] : Json();
        s["msg"] = std::to_string(results.size()) +
                   " videos sent. Your reports are being built in your Veltrada workspace (My "
                   "video analyses). We will email you when they are ready.";
      });
    } else {
      const fs::path analyses = settings.my_folder / kAnalysesFolder;
      const fs::path folder = analyses / name;
      fs::create_directories(folder);
      update([](Json& s) {
        s["step"] = "Comparing with top creators";
        s["msg"] = "";
      });
      // The comparison needs the creator reference; when either fails the error is recorded
      // and the channel's own files are still written.
      if (results.size() >= 3) {
        try {
          Json ref = reference(settings);
          for (const auto& [file, page] : compare_with(name, results, ref)) {
              fs::path path = folder / file;
              write_file_atomic(path, page);
              // Listed right after its own write, so pages finished before a later failure still
              // show up.
              add_file(path);
            }
        } catch (const std::exception& error) {
          add_error(utf8::first_chars(error.what(), 300), settings, 300);
        }
      }
      // Written files and errors come back through the two callbacks and land in the same status
      // record. An exception thrown from here would end the run as failed.
      website_reports(
          name, results, folder, analyses, add_file,
          [&](const std::string& error) { add_error(utf8::first_chars(error, 300), settings, 300); });
      write_beats_files(results, folder);
      update([&](Json& s) {
        s["step"] = "Done";
        s["msg"] = std::to_string(results.size()) + " videos analyzed";
        s["ok"] = true;
      });
    }
  } catch (const std::exception& error) {
    // Files and errors recorded earlier stay in the record; the reason for the failure is appended
    // last.
    update([](Json& s) {
      s["step"] = "Failed";
      s["ok"] = false;
    });
    add_error(error.what(), settings, 300);
  }
  // Reached after success and failure alike. "running" is cleared last, so a poller that sees
  // false also sees the final step, result and errors.
  update([&](Json& s) {
    s["running"] = false;
    s["finished"] = wall_clock::now_seconds();
    s["cost"] = cost_of(tokens);
  });
}

// Returns an HTTP status with its JSON body. The link and key checks come before the slot is
// taken, so these refusals have nothing to give back.
std::pair<int, Json> ch_start(const std::string& raw_link, const std::string& mode) {
  const std::string link = text::trim(raw_link);
  if (!is_accepted_link(link))
    return {400, {{"error", "Paste a YouTube channel, Instagram profile or TikTok link, or one "
                            "video link."}}};
  const Json secrets = server::load_secrets();
  RunSettings settings;
  settings.claude_key = text::trim(server::secret_value(secrets, server::kAnthropicKey));
  settings.account_key = text::trim(server::secret_value(secrets, server::kAccountKey));
  const bool plan = mode == "plan";
  if (plan && settings.account_key.empty())
    return {400, {{"error", "Sign in to Veltrada first, so the reports can go to your workspace."}}};
  if (!plan && settings.claude_key.empty())
    return {400, {{"error", "Add your Claude key first, or choose \xE2\x80\x9CUse my Veltrada "
                            "plan\xE2\x80\x9D."}}};
  bool expected = false;
  // Test and take are one atomic step: of two simultaneous requests one wins and the other gets
  // 409 at once.
  if (!run_slot.compare_exchange_strong(expected, true))
    return {409, {{"error", "An analysis is already running."}}};
  settings.my_folder = server::env().my_folder;
  settings.remote = server::env().remote;
  settings.reference_url = reference_url();
  // Written before the thread exists, so a poll right after the 200 answer does not show the
  // previous run's outcome.
  update([](Json& s) {
    s = Json{{"running", true}, {"step", "Starting"}, {"done", 0}, {"total", 0}};
  });
  try {
    // Everything is captured by value because the detached thread outlives this call.
    std::thread([link, mode, settings] {
      run(link, mode == "plan" ? "plan" : "own", settings);
      // Comes before the release, so whoever wakes in wait_for_run finds the cache already reset.
      server::shared::reset_scan_cache();
      release_slot();
    }).detach();
  } catch (const std::system_error& error) {
    // No thread exists to clear "running" or free the slot, so both are undone here.
    update([](Json& s) { s = Json{{"running", false}}; });
    release_slot();
    return {500, {{"error", "The analysis could not start."}}};
  }
  return {200, {{"ok", true}}};
}

// The record is copied under the lock and the paths are resolved and hashed afterwards, so polling
// barely holds up the run.
Json ch_state() {
  Json snapshot;
  {
    std::lock_guard lock(status_mutex);
    snapshot = status;
  }
  Json docs = Json::array();
  if (auto files = snapshot.find("files"); files != snapshot.end() && files->is_array()) {
    for (const Json& file : *files) {
      if (!file.is_string()) continue;
      fs::path path = file.get<std::string>();
      // The beats CSV files are in the list too, but only ".html" files become documents.
      if (path.extension() != ".html") continue;
      // The id the document scan gives the file: the SHA-1 of its real path.
      std::string real = paths::real_path(path).string();
      // The id is "loc_" plus the first 16 of the 40 hex digits.
      docs.push_back({{"name", path.filename().string()},
                      {"id", "loc_" + crypto::sha1_hex(real).substr(0, 16)}});
    }
    // The caller gets names and ids in "docs" instead of the full paths.
    snapshot.erase("files");
  }
  snapshot["docs"] = std::move(docs);
  snapshot["per_video"] = kPerVideo;
  snapshot["cap"] = kCap;
  return snapshot;
}

// Returns true at once when no run is active and false when the limit passes first. It does not
// reserve the slot, so another start may take it right after.
bool wait_for_run(std::chrono::milliseconds limit) {
  std::unique_lock lock(slot_mutex);
  return slot_released.wait_for(lock, limit, [] { return !run_slot.load(); });
}

}  // namespace vt::channel
