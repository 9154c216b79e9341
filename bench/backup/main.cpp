// Prints the time of a backup pass over 20,000 files that are all backed up already, beside
// `find -printf '%s %T@'` over the same tree (the floor: one metadata read per file), and the
// peak memory of uploading a 1 GiB file to a local stand-in that discards what it reads, beside
// the same process idle.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_pass.hpp"
#include "backup/backup_selection.hpp"
#include "backup/backup_state.hpp"
#include "bench/support/measure.hpp"
#include "common/multipart.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"

namespace fs = std::filesystem;
using vt::bench::child_peak_kib;
using vt::bench::Clock;
using vt::bench::median;
using vt::bench::ms_since;
using namespace vt::server;

namespace {

// 2,000 folders of 10 files make the 20,000 files. Dividing the folder number by 100 spreads the
// folders over group0 to group19, 100 in each.
constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 10;
constexpr std::uintmax_t kBigFile = 1ull << 30;

void make_tree(const fs::path& root) {
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = root / ("group" + std::to_string(f / 100)) / ("folder" + std::to_string(f));
    fs::create_directories(folder);
    // Each stream is a temporary, closed at the end of its statement, so no file stays open.
    // Folder 12, file 3 holds "data 123".
    for (int i = 0; i < kFilesPerFolder; ++i)
      std::ofstream(folder / ("file" + std::to_string(i) + ".txt")) << "data " << f << i;
  }
}

// Every file recorded as sent, as a first pass would leave the state.
void record_all(const fs::path& root) {
  // The signatures come from walking the real files, so the tree must be complete before this
  // runs, and a file changed afterwards would no longer match its record.
  backup::SentFiles sent;
  backup::walk_files(root, root,
                     [&](const std::string& rel, const fs::path&, const backup::Signature& signature) {
                       sent[rel] = signature;
                     });
  backup::record_sent(sent);
}

double time_find(const fs::path& tree) {
  // The single quotes keep the space in "My Veltrada" from splitting the path. The doubled
  // backslash leaves the newline escape for find to interpret. The time includes starting the
  // shell, and a failed find is reported but still timed.
  const std::string command = "find '" + tree.string() + "' -type f -printf '%s %T@\\n' > /dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  return ms_since(start);
}

// A stand-in for the upload path on 127.0.0.1: reads each request whole, keeps nothing, and
// answers 200. Returns its port.
int start_discarding_server() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, so the system picks a free one, and getsockname below
  // reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener, 16);
  socklen_t size = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
  // The thread is detached and runs until the process ends. It captures the listener by value
  // because this function returns long before that.
  std::thread([listener] {
    for (;;) {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      std::string head;
      char buffer[1 << 16];
      std::size_t body_left = 0;
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        head.append(buffer, static_cast<std::size_t>(n));
        // The header can arrive over several reads, so they are joined until the blank line shows
        // up.
        const auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const auto at = head.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", so the number starts right after it. Without
        // that header the body counts as empty.
        const std::size_t length = at == std::string::npos ? 0 : std::stoull(head.substr(at + 16));
        // The read that completes the header may already carry some body. With 1,000 bytes read
        // and the blank line at 196, 1000 - 196 - 4 = 800 are body, so a length of 5,000 leaves
        // 4,200 to read.
        const std::size_t have = head.size() - end - 4;
        // The sizes are unsigned, so the comparison prevents a subtraction that would wrap to a
        // huge count.
        body_left = length > have ? length - have : 0;
        break;
      }
      while (body_left > 0) {
        // The same 64 KiB buffer is overwritten on each read, so a 1 GiB body passes through
        // without being held.
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, body_left));
        if (n <= 0) break;
        body_left -= static_cast<std::size_t>(n);
      }
      // The stated length of 11 is that of {"ok":true} and must change with it. Each connection
      // serves one request and is then closed.
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}";
      if (write(fd, answer.data(), answer.size()) < 0) {}
      close(fd);
    }
  }).detach();
  return ntohs(addr.sin_port);
}

}  // namespace

int main() {
  // The process id keeps two runs at the same time out of each other's files.
  const fs::path base = fs::temp_directory_path() / ("vt-backup-bench-" + std::to_string(getpid()));
  const fs::path home = base / "Veltrada";
  const fs::path tree = home / "My Veltrada";
  const int port = start_discarding_server();
  Environment e = read_environment();
  // The paths and the remote address are replaced before initialise, because the later calls that
  // change secrets, selection and state take no path of their own.
  e.home = home;
  e.my_folder = tree;
  e.config = home / "config.json";
  e.secrets = home / "secrets.json";
  e.cache = home / ".cache" / "research";
  e.remote = "http://127.0.0.1:" + std::to_string(port);
  initialise(e);
  fs::create_directories(tree);
  update_secrets([](vt::Json& s) { s[kAccountKey] = "bench-key"; });
  backup::change_selection([](std::vector<std::string>& paths) { paths = {""}; });

  std::printf("generating %d files under %s\n", kFolders * kFilesPerFolder, tree.c_str());
  make_tree(tree);
  record_all(tree);

  std::vector<double> pass, find;
  // find and the backup pass alternate, so a change in the machine's speed touches both, and the
  // medians drop a single slow round.
  for (int round = 0; round < 5; ++round) {
    find.push_back(time_find(tree));
    const auto start = Clock::now();
    backup::backup_once();
    pass.push_back(ms_since(start));
  }
  std::printf("backup pass over %d unchanged files, median of 5: %8.1f ms\n",
              kFolders * kFilesPerFolder, median(pass));
  std::printf("find -type f -printf '%%s %%T@' (the floor):      %8.1f ms\n", median(find));
  std::printf("ratio backup pass / find: %.2f\n", median(pass) / median(find));
  std::vector<double> load, walk;
  // Times two parts of the pass separately, with a callback that does nothing, so the walk is
  // measured without any comparison of signatures.
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    backup::load_backup_state();
    load.push_back(ms_since(start));
    start = Clock::now();
    backup::walk_files(tree, tree, [](const std::string&, const fs::path&, const backup::Signature&) {});
    walk.push_back(ms_since(start));
  }
  std::printf("  of which reading the state file %.1f ms, the walk alone %.1f ms\n", median(load),
              median(walk));

  const fs::path big = base / "big.bin";
  // resize_file needs an existing file, so an empty one is created first.
  std::ofstream(big).close();
  fs::resize_file(big, kBigFile);  // sparse: read back as zeros
  const long idle = child_peak_kib([] {});
  const auto start = Clock::now();
  const long uploading = child_peak_kib([&] {
    const auto response = vt::multipart::post_file(e.remote + "/qvl/public/desktop/backup",
                                                   {{"key", "bench-key"}, {"path", "big.bin"}},
                                                   "big.bin", big, 600);
    if (response.status != 200) std::fprintf(stderr, "upload answered %ld\n", response.status);
  });
  std::printf("upload of a 1 GiB file: %.1f s, peak %.1f MiB, idle %.1f MiB\n",
              ms_since(start) / 1000, uploading / 1024.0, idle / 1024.0);
  // Peaks are in KiB, so dividing by 1024 gives MiB. An upload peaking 8 MiB above idle prints 8 /
  // 64 = 0.125.
  std::printf("ratio upload peak above idle / 64 MiB: %.3f\n", (uploading - idle) / 1024.0 / 64);

  fs::remove_all(base);
}
