#include "documents/document_scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>

#include "common/folder_listing.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/utf8.hpp"
#include "common/wall_clock.hpp"
#include "formats/document_formats.hpp"
#include "workspace/environment.hpp"
#include "workspace/linked_folders.hpp"
#include "workspace/my_folder.hpp"
#include "workspace/scan_cache.hpp"

namespace vt::server {
namespace {

constexpr std::array<std::string_view, 10> kSkipDirs = {
    ".git", ".venv", "$RECYCLE.BIN", "site-packages", "System Volume Information",
    "venv", "AppData", "Library", "__pycache__", "node_modules"};

// The legacy video folder of the companion app at the top of the My folder.
constexpr std::string_view kLegacyVideoFolder = "Montavo";

struct ScanCache {
  std::mutex lock;  // the scan lock: held for a whole walk
  std::shared_ptr<const ScanResult> result;
  fs::path my_folder;  // the My folder the result was walked for
};

ScanCache& cache() {
  static ScanCache c;
  return c;
}

std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// True when the folder holds anything but folders at any depth. Links are not followed and
// count as files; a folder that cannot be listed counts as holding something.
bool holds_any_file(const std::string& folder) {
  const auto listing = files::FolderListing::open(folder);
  if (!listing) return true;
  for (const auto& entry : listing->entries()) {
    if (entry.type != files::EntryType::folder) return true;
    if (holds_any_file(join(folder, entry.name))) return true;
  }
  return false;
}

struct Listing {
  std::optional<files::FolderListing> folder;  // open while its files are read
  std::vector<std::string> dirs;
  std::vector<std::string> files;
  std::vector<bool> file_is_link;
};

// The entries of a folder, split like a top-down walk does: real sub-folders (links to
// folders are neither walked nor files) and everything else. False when it cannot be listed.
bool list_folder(const std::string& folder, Listing& out) {
  out.folder = files::FolderListing::open(folder);
  if (!out.folder) return false;
  std::vector<std::pair<std::string, bool>> files;
  for (const auto& entry : out.folder->entries()) {
    switch (entry.type) {
      case files::EntryType::unknown:
        break;
      case files::EntryType::folder:
        out.dirs.push_back(entry.name);
        break;
      case files::EntryType::link: {
        const auto target = out.folder->status(entry.name, true);
        if (!(target && S_ISDIR(target->st_mode))) files.emplace_back(entry.name, true);
        break;
      }
      case files::EntryType::file:
      case files::EntryType::other:
        files.emplace_back(entry.name, false);
        break;
    }
  }
  std::sort(files.begin(), files.end());
  for (auto& [name, link] : files) {
    out.files.push_back(std::move(name));
    out.file_is_link.push_back(link);
  }
  return true;
}

// The workspace's own folders: the home folder holds settings and secrets, so nothing in it
// but the My folder may become a document.
struct Workspace {
  fs::path home;
  fs::path my_folder;
  bool is_private(const fs::path& real) const {
    return paths::is_within(home, real) && !paths::is_within(my_folder, real);
  }
};

class Walk {
 public:
  Walk(ScanResult& out, std::set<std::string>& folders, const Workspace& workspace,
       const ScanLimits& limits)
      : out_(out), folders_(folders), workspace_(workspace), limits_(limits),
        start_(std::chrono::steady_clock::now()) {}

  void root(const Root& r, bool is_my_folder) {
    if (!r.label.empty()) folders_.insert(r.label);
    const std::string top = r.path.string();
    if (!utf8::is_valid(top)) return;
    // A linked folder inside the workspace home would list its private files.
    if (!is_my_folder && paths::is_within(workspace_.home, r.path)) return;
    root_ = &r;
    my_folder_ = is_my_folder;
    stopped_ = false;
    folder(top, "");
  }

  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  void folder(const std::string& path, const std::string& sub) {
    if (stopped_) return;
    if (out_.documents.size() >= limits_.max_files || seconds() > limits_.budget_seconds) {
      out_.partial = true;
      stopped_ = true;
      return;
    }
    Listing listing;
    if (!list_folder(path, listing)) return;
    std::vector<std::string> dirs = walk_dirs(std::move(listing.dirs));
    std::erase_if(dirs, [](const std::string& name) { return !utf8::is_valid(name); });
    if (!my_folder_) {
      // The home folder inside a linked folder (a linked "~") is left out with all it holds.
      std::erase_if(dirs, [&](const std::string& name) {
        return fs::path(join(path, name)) == workspace_.home;
      });
    }
    if (my_folder_ && sub.empty()) remove_empty_legacy_folder(path, dirs);

    std::string folder_path = root_->label;
    if (!sub.empty()) folder_path = folder_path.empty() ? sub : folder_path + "/" + sub;
    if (!folder_path.empty()) folders_.insert(folder_path);

    for (std::size_t i = 0; i < listing.files.size(); ++i) {
      const std::string& name = listing.files[i];
      if (name.front() == '.') continue;
      if (out_.documents.size() >= limits_.max_files) {
        out_.partial = true;
        break;
      }
      file(*listing.folder, join(path, name), name, folder_path, listing.file_is_link[i]);
    }
    listing.folder->close();  // sub-folders open their own; deep trees keep few descriptors
    for (const auto& name : dirs) folder(join(path, name), sub.empty() ? name : sub + "/" + name);
  }

  void file(const files::FolderListing& folder, const std::string& path, const std::string& name,
            const std::string& folder_path, bool is_link) {
    const auto status = folder.status(name, true);
    if (!status || !utf8::is_valid(name)) return;
    const struct stat& st = *status;
    // Only regular files (and links to them) are documents: a pipe, socket or device holds
    // nothing to show and could hold whoever reads it.
    if (!S_ISREG(st.st_mode)) return;
    if (is_link) {
      std::error_code ec;
      const fs::path real = fs::canonical(path, ec);
      if (ec || workspace_.is_private(real)) return;
    }
    DocumentRecord r;
    r.document_id = doc_id(path);
    r.name = name;
    r.format = document_format(name);
    r.size_bytes = static_cast<std::uint64_t>(st.st_size);
    r.folder_path = folder_path;
    if (my_folder_) {
      const std::string ext = file_extension(name);
      r.editable = ext == "md" || ext == "txt";
    }
    r.uploaded_at = wall_clock::local_date(static_cast<double>(st.st_mtime));
    out_.paths[r.document_id] = path;
    out_.documents.push_back(std::move(r));
  }

  void remove_empty_legacy_folder(const std::string& path, std::vector<std::string>& dirs) {
    auto it = std::find(dirs.begin(), dirs.end(), kLegacyVideoFolder);
    if (it == dirs.end()) return;
    const std::string legacy = join(path, *it);
    if (holds_any_file(legacy)) return;
    std::error_code ec;
    fs::remove_all(legacy, ec);  // a failure leaves it for a later scan
    dirs.erase(it);
  }

  ScanResult& out_;
  std::set<std::string>& folders_;
  const Workspace& workspace_;
  const ScanLimits limits_;
  std::chrono::steady_clock::time_point start_;
  const Root* root_ = nullptr;
  bool my_folder_ = false;
  bool stopped_ = false;
};

Workspace workspace() { return Workspace{paths::real_path(env().home), real_my_folder()}; }

}  // namespace

std::shared_ptr<const ScanResult> walk_roots(const std::vector<Root>& all,
                                             const ScanLimits& limits) {
  const Workspace ws = workspace();
  auto result = std::make_shared<ScanResult>();
  std::set<std::string> folders;
  Walk walk(*result, folders, ws, limits);
  for (std::size_t i = 0; i < all.size(); ++i) walk.root(all[i], i == 0);
  result->folders.assign(folders.begin(), folders.end());
  if (result->partial) {
    char text[96];
    std::snprintf(text, sizeof text, "partial: %zu files in %.1fs", result->documents.size(),
                  walk.seconds());
    log::line("scan", text);
  }
  return result;
}

std::vector<Root> roots() {
  const Environment& e = env();
  std::error_code ec;
  fs::create_directories(e.my_folder, ec);
  std::vector<Root> out{{"", real_my_folder()}};
  for (auto& linked : linked_folders()) out.push_back({std::move(linked.label), std::move(linked.path)});
  return out;
}


Json to_json(const DocumentRecord& r) {
  return Json{{"document_id", r.document_id}, {"name", r.name},
              {"filename", r.name},           {"format", r.format},
              {"size_bytes", r.size_bytes},   {"folder_path", r.folder_path},
              {"status", "ready"},            {"editable", r.editable},
              {"uploaded_at", r.uploaded_at}};
}

std::shared_ptr<const ScanResult> scan() {
  ScanCache& c = cache();
  std::lock_guard lock(c.lock);
  const double filled = shared::scan_filled_at();
  if (c.result && c.my_folder == env().my_folder && filled > 0 &&
      wall_clock::now_seconds() - filled < kScanTtlSeconds)
    return c.result;
  const std::uint64_t resets = shared::scan_resets();
  c.result = walk_roots(roots());
  c.my_folder = env().my_folder;
  shared::set_scan_filled_at(wall_clock::now_seconds(), resets);
  return c.result;
}

void add_scanned_path(const std::string& id, const std::string& path) {
  ScanCache& c = cache();
  std::lock_guard lock(c.lock);
  if (!c.result) return;
  auto copy = std::make_shared<ScanResult>(*c.result);
  copy->paths[id] = path;
  c.result = std::move(copy);
}

bool DocumentPlaces::hold(const fs::path& real) const {
  if (paths::is_within(home, real) && !paths::is_within(my_folder, real)) return false;
  for (const auto& root : roots)
    if (paths::is_within(root, real)) return true;
  return false;
}

DocumentPlaces document_places() {
  const Workspace ws = workspace();
  DocumentPlaces places{ws.home, ws.my_folder, {}};
  for (const auto& r : roots()) places.roots.push_back(r.path);
  return places;
}

std::optional<fs::path> local_path(const std::string& id) {
  const auto result = scan();
  const auto found = result->paths.find(id);
  if (found == result->paths.end()) return std::nullopt;
  std::error_code ec;
  const fs::path real = fs::canonical(found->second, ec);
  if (ec || !document_places().hold(real)) return std::nullopt;
  return real;
}

fs::path LocalDocument::path() const {
  if (!file) std::rethrow_exception(unreadable);
  return file->descriptor_path();
}

std::optional<LocalDocument> open_placed(const std::string& walked, const DocumentPlaces& places) {
  try {
    DocumentFile file = DocumentFile::open(walked);
    // Decided on what was opened: a path swapped for a link out since the walk is refused.
    fs::path real = file.real_path();
    if (!places.hold(real)) return std::nullopt;
    return LocalDocument{std::move(real), std::move(file), nullptr};
  } catch (const std::system_error& e) {
    if (e.code().value() == EISDIR) return std::nullopt;  // there, but no regular file
    // It cannot be opened at all; readers are told why when they ask for it. Nothing of it
    // is read, so no check on an open file is needed.
    // (A socket cannot be opened at all, yet is no document either.)
    std::error_code ec;
    fs::path real = fs::canonical(walked, ec);
    if (ec || !fs::is_regular_file(real, ec) || !places.hold(real)) return std::nullopt;
    return LocalDocument{std::move(real), std::nullopt, std::current_exception()};
  }
}

std::optional<LocalDocument> open_local(const std::string& id) {
  const auto result = scan();
  const auto found = result->paths.find(id);
  if (found == result->paths.end()) return std::nullopt;
  return open_placed(found->second, document_places());
}

std::vector<std::string> walk_dirs(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) {
    return name.empty() || name.front() == '.' ||
           std::find(kSkipDirs.begin(), kSkipDirs.end(), name) != kSkipDirs.end();
  });
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vt::server
