/*
 * Keeps the Google call ledger, the run list and the saved pulls as JSON files, reading them
 * afresh when asked instead of caching them. Reads tell a missing file from a damaged one, because
 * a missing ledger means 0 calls while a damaged one must stop further calls. The ledger and the
 * run list are read, changed and replaced under one lock; plain reads take no lock and rely on the
 * atomic replacement. The clock given to the constructor picks the ledger's month and dates the
 * pulls.
 */
#include "reviews/reviews_store.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "common/atomic_write.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "reviews/reviews_tables.hpp"

namespace vt::reviews {
namespace {

enum class Read { missing, unreadable, ok };

// out is assigned only on ok, so a default the caller put there survives the other results;
// note_call counts on that for a month's first call.
Read read_json(const fs::path& file, Json& out) {
  std::error_code ec;
  const bool exists = fs::exists(file, ec);
  if (ec) return Read::unreadable;
  if (!exists) return Read::missing;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that exists but will not open fails without reaching its end, and so counts as
  // unreadable, not missing.
  if (!in && !in.eof()) return Read::unreadable;
  auto parsed = json_io::parse(text.str());
  if (!parsed) return Read::unreadable;
  out = std::move(*parsed);
  return Read::ok;
}

// A ledger is {"calls": a whole number of 0 or more, "log": [...]}; anything else is damaged.
bool valid_ledger(const Json& ledger) {
  if (!ledger.is_object()) return false;
  auto calls = ledger.find("calls");
  if (calls == ledger.end() || !calls->is_number_integer() || calls->get<long long>() < 0) return false;
  auto log = ledger.find("log");
  return log == ledger.end() || log->is_array();
}

// A folder that cannot be opened gives an empty list, so a store without pulls needs no special
// case. Sorting frees the order from the file system's own.
std::vector<fs::path> sorted_entries(const fs::path& folder, bool folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (folders ? it->is_directory(kind) : it->path().extension() == ".json") out.push_back(it->path());
  }
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  return out;
}

// "auto-repair" gives "Auto Repair", for a pull that does not name its trade.
std::string trade_of_folder(const std::string& folder) {
  std::string out;
  bool word_start = true;
  for (char c : folder) {
    if (c == '-') c = ' ';
    out += word_start ? text::ascii_upper(c) : c;
    word_start = c == ' ';
  }
  return out;
}

std::chrono::sys_days day_of(wall_clock::LocalTime t) {
  return std::chrono::sys_days(std::chrono::floor<std::chrono::days>(t).time_since_epoch());
}

}  // namespace

// raw_ is built from dir_, which works because the class declares dir_ first.
Store::Store(const fs::path& home, const fs::path& my_folder, Clock now)
    : dir_(home / ".pipelines"),
      raw_(dir_ / "raw"),
      out_(my_folder / kOutDir),
      my_folder_(my_folder),
      now_(std::move(now)) {}

std::string Store::today() const { return wall_clock::iso(now()).substr(0, 10); }

// The first 7 characters of the time are the year and month, so 2025-03-01 gives
// calls-2025-03.json. A new month names a file not yet there, which starts the count at 0 again.
fs::path Store::calls_file() const {
  return dir_ / ("calls-" + wall_clock::iso(now()).substr(0, 7) + ".json");
}

std::optional<int> Store::calls_used() const {
  Json ledger;
  switch (read_json(calls_file(), ledger)) {
    case Read::missing:
      return 0;
    case Read::unreadable:
      return std::nullopt;
    case Read::ok:
      break;
  }
  if (!valid_ledger(ledger)) return std::nullopt;
  // The limit keeps a huge count from wrapping into a small or negative int, and leaves plan room
  // to add its calls.
  return static_cast<int>(std::min<long long>(ledger["calls"].get<long long>(), 1 << 30));
}

std::string Store::ledger_problem() const {
  return "Veltrada can't read its count of this month's Google calls (.pipelines/" +
         calls_file().filename().string() +
         "), so it won't ask Google until that file is mended or removed.";
}

void Store::note_call(const std::string& label) {
  // Held over both the read and the write, or two callers could each read 5 and each write 6.
  std::lock_guard lock(lock_);
  Json ledger = Json{{"calls", 0}, {"log", Json::array()}};
  // Taken once, so the read and the write use the same file even if the month turns in between.
  const fs::path file = calls_file();
  const Read read = read_json(file, ledger);
  if (read == Read::unreadable || (read == Read::ok && !valid_ledger(ledger)))
    throw LedgerError(ledger_problem());
  if (!ledger.contains("log")) ledger["log"] = Json::array();
  ledger["calls"] = ledger["calls"].get<long long>() + 1;
  ledger["log"].push_back(Json::array({wall_clock::iso(now()), label}));
  fs::create_directories(dir_);
  write_file_atomic(file, json_io::encode_answer(ledger));
}

fs::path Store::raw_path(const std::string& trade, const std::string& code) const {
  return raw_ / slug(trade) / (code + ".json");
}

std::optional<int> Store::raw_age_days(const std::string& trade, const std::string& code) const {
  Json pull;
  if (read_json(raw_path(trade, code), pull) != Read::ok || !pull.is_object()) return std::nullopt;
  auto pulled = pull.find("pulled");
  if (pulled == pull.end() || !pulled->is_string()) return std::nullopt;
  const auto date = wall_clock::parse_iso(pulled->get<std::string>());
  if (!date) return std::nullopt;
  // Calendar dates are compared, not hours: a pull of 1 March is 1 day old from midnight on 2
  // March.
  return static_cast<int>((day_of(now()) - day_of(*date)).count());
}

// An unreadable pull throws, while a readable one without a places array gives an empty array.
Json Store::raw_places(const std::string& trade, const std::string& code) const {
  Json pull;
  if (read_json(raw_path(trade, code), pull) != Read::ok || !pull.is_object())
    throw std::runtime_error("The saved pull of " + trade + " in " + code + " can't be read.");
  auto places = pull.find("places");
  return places != pull.end() && places->is_array() ? *places : Json::array();
}

void Store::write_raw(const std::string& trade, const std::string& code, const std::string& city,
                      const Json& places) const {
  const Json pull = {{"trade", slug(trade)}, {"trade_label", trade}, {"state", code},
                     {"city", city},         {"pulled", today()},    {"places", places}};
  const fs::path file = raw_path(trade, code);
  fs::create_directories(file.parent_path());
  write_file_atomic(file, json_io::encode_answer(pull));
}

std::vector<RawPull> Store::raw_pulls() const {
  std::vector<RawPull> pulls;
  for (const fs::path& folder : sorted_entries(raw_, true)) {
    for (const fs::path& file : sorted_entries(folder, false)) {
      Json pull;
      // One bad file is passed over so that the other pulls still come through.
      if (read_json(file, pull) != Read::ok || !pull.is_object()) continue;
      const Json label = pull.value("trade_label", Json());
      const Json places = pull.value("places", Json());
      // The state comes from the file name, and the trade from the folder name when the pull has
      // no label.
      pulls.push_back({label.is_string() && !label.get<std::string>().empty()
                           ? label.get<std::string>()
                           : trade_of_folder(folder.filename().string()),
                       file.stem().string(), places.is_array() ? places : Json::array()});
    }
  }
  return pulls;
}

Json Store::runs() const {
  Json list;
  if (read_json(dir_ / "runs.json", list) != Read::ok || !list.is_array()) return Json::array();
  return list;
}

void Store::add_run(const Json& record) {
  std::lock_guard lock(lock_);
  Json kept = Json::array({record});
  // runs takes no lock, and must not: lock_ is already held here and is not recursive.
  for (const Json& older : runs()) {
    // The new record counts towards the limit, so a full list loses its oldest entry.
    if (kept.size() >= kRunsKept) break;
    if (older.is_object() && older.value("id", Json()) == record.value("id", Json())) continue;
    kept.push_back(older);
  }
  fs::create_directories(dir_);
  write_file_atomic(dir_ / "runs.json", json_io::encode_indented(kept, 1));
}

}  // namespace vt::reviews
