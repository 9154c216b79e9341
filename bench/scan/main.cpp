// Prints the cold and warm time of GET /qvl/warehouse/documents over a generated tree of
// 20,000 files in 2,000 folders, the time of `find` walking the same tree (the practical floor),
// and the time and peak memory of the preview of a 12 MiB CSV file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/route_table.hpp"
#include "bench/support/measure.hpp"
#include "common/paths.hpp"
#include "documents/document_preview.hpp"
#include "workspace/environment.hpp"
#include "workspace/scan_cache.hpp"

namespace fs = std::filesystem;
using vt::bench::child_peak_kib;
using vt::bench::Clock;
using vt::bench::median;
using vt::bench::ms_since;

namespace {

// make_tree puts folder f under group f / 100, so 2,000 folders give group0 to group19; raising
// this count adds groups, not folders per group.
constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 10;

// Counts what a handler answers without keeping it.
class CountingResponder : public vt::server::Responder {
 public:
  // Keeps the status so that listing_bytes can tell a real listing from an error answer.
  bool begin(int s, const vt::server::Headers&) override {
    started_ = true;
    status = s;
    return true;
  }
  // Only the length is added up, so an in-process timing covers the handler's work and not the
  // cost of storing or sending the body.
  bool write(std::string_view data) override {
    bytes += data.size();
    return true;
  }
  int status = 0;
  std::size_t bytes = 0;
};

// 2,000 folders, 100 per top-level folder, 10 small files each, with the formats mixed.
void make_tree(const fs::path& root) {
  const char* ext[] = {"txt", "csv", "md", "json", "pdf"};
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = root / ("group" + std::to_string(f / 100)) / ("folder" + std::to_string(f));
    fs::create_directories(folder);
    // With 10 files and 5 extensions each folder gets two of each format, such as file0.txt and
    // file5.txt. The content is a short text whatever the extension, so the .pdf files are no real
    // PDFs.
    for (int i = 0; i < kFilesPerFolder; ++i)
      std::ofstream(folder / ("file" + std::to_string(i) + "." + ext[i % 5])) << "data " << f << i;
  }
}

// Calls the request handler directly, with no socket between. The target has no query, so it
// equals the path. Any status but 200 ends the program, because a quick error answer would
// otherwise be timed as a fast listing.
std::size_t listing_bytes() {
  vt::server::Request request;
  request.method = "GET";
  request.target = request.path = "/qvl/warehouse/documents";
  request.headers = {{"Host", "127.0.0.1"}};
  CountingResponder out;
  vt::server::handle_request(request, out);
  if (out.status != 200) {
    std::fprintf(stderr, "listing answered %d\n", out.status);
    std::exit(1);
  }
  return out.bytes;
}

// The time includes starting the shell and find. Printing size and modification time makes find
// look up each file's metadata, not just its name. The single quotes keep a path with a space, as
// in "My Veltrada", one argument.
double time_find(const fs::path& tree) {
  const std::string command =
      "find '" + tree.string() + "' -type f -printf '%s %T@ %p\\n' > /dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  return ms_since(start);
}

// One GET to 127.0.0.1:port; the bytes of the answer, or 0 when nothing answered.
std::size_t http_get(int port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection is normal while the server is still starting; start_server takes the 0 as
  // "not yet" and tries again.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return 0;
  }
  // HTTP/1.0 without keep-alive has the server close the connection after its answer, and that
  // close is what ends the read loop below.
  const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (write(fd, request.data(), request.size()) < 0) {
    close(fd);
    return 0;
  }
  // Counts the status line and headers as well as the body, so the sum is larger than the body
  // alone.
  std::size_t total = 0;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
  close(fd);
  return total;
}

// The real program on a port of its own over the same home; ended by the caller.
pid_t start_server(const fs::path& home, int port) {
  const std::string program = (vt::paths::program_dir() / "veltrada").string();
  // This list is the child's whole environment; nothing is inherited from the benchmark's own.
  std::vector<std::string> env = {"VT_LOCAL_HOME=" + home.string(),
                                  "VT_LOCAL_PORT=" + std::to_string(port),
                                  "VT_REMOTE=http://127.0.0.1:9", "HOME=" + home.string(),
                                  "PATH=/usr/bin:/bin"};
  // The pointers lead into the strings of env, so env must stay alive and unchanged until
  // posix_spawn has been called. The null pointer marks the end of the list.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output of the server is dropped so that it does not mix with the printed figures.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    return -1;
  posix_spawn_file_actions_destroy(&actions);
  // Waits up to 500 pauses of 10 ms, about 5 seconds plus the requests themselves. It asks for
  // another route than the measured one, so the first GET of the documents route is still the
  // timed one.
  for (int i = 0; i < 500 && http_get(port, "/qvl/warehouse/plan") == 0; ++i) usleep(10000);
  return pid;
}

}  // namespace

int main() {
  // The process id keeps two runs apart, and everything generated lies below this folder, so one
  // removal at the end clears it.
  const fs::path base = fs::temp_directory_path() / ("vt-scan-bench-" + std::to_string(getpid()));
  const fs::path home = base / "Veltrada";
  const fs::path tree = home / "My Veltrada";
  // Starts from the real environment and then points the paths at the generated home. This must be
  // set before the first listing.
  vt::server::Environment e = vt::server::read_environment();
  e.home = home;
  e.my_folder = tree;
  e.config = home / "config.json";
  e.cache = home / ".cache" / "research";
  e.remote = "http://127.0.0.1:9";
  vt::server::initialise(e);

  std::printf("generating %d files in %d folders under %s\n", kFolders * kFilesPerFolder, kFolders,
              tree.c_str());
  make_tree(tree);

  std::vector<double> cold, warm, find;
  std::size_t bytes = 0;
  for (int round = 0; round < 5; ++round) {
    // find walks the tree just before the cold listing, so the kernel has likely cached the
    // directories already: cold means an empty scan cache here, not an empty disk cache.
    find.push_back(time_find(tree));
    // Without this reset, rounds two to five would answer their cold listing from the scan of the
    // round before.
    vt::server::shared::reset_scan_cache();
    auto start = Clock::now();
    bytes = listing_bytes();
    cold.push_back(ms_since(start));
    for (int i = 0; i < 4; ++i) {
      start = Clock::now();
      listing_bytes();
      warm.push_back(ms_since(start));
    }
  }
  std::printf("GET /qvl/warehouse/documents in-process (%zu bytes answered), median of 5 cold, 20 warm:\n",
              bytes);
  std::printf("  cold (walk of the tree):   %8.1f ms\n", median(cold));
  std::printf("  warm (cached scan):        %8.2f ms\n", median(warm));
  std::printf("  find -type f -printf ...:  %8.1f ms   (the floor of walking the tree)\n",
              median(find));

  // The same listing from the real program over loopback HTTP: the first GET after start walks,
  // the next ones are answered from the cached scan.
  std::vector<double> http_cold, http_warm;
  // Gives a port from 19720 to 20719; process id 12345 gives 19720 + 345 = 20065.
  const int port = 19720 + getpid() % 1000;
  for (int round = 0; round < 5; ++round) {
    const pid_t server = start_server(home, port);
    if (server < 0) {
      std::printf("  (the program beside this benchmark could not be started)\n");
      break;
    }
    auto start = Clock::now();
    http_get(port, "/qvl/warehouse/documents");
    http_cold.push_back(ms_since(start));
    for (int i = 0; i < 4; ++i) {
      start = Clock::now();
      http_get(port, "/qvl/warehouse/documents");
      http_warm.push_back(ms_since(start));
    }
    // Each round needs a new process to begin without a cached scan. Waiting for the killed one
    // reaps it and makes sure it has gone before the next server takes the same port.
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
  }
  // Stays empty when the first start failed, and then there is no median to print.
  if (!http_cold.empty()) {
    std::printf("the same over loopback HTTP from the real program:\n");
    std::printf("  cold (first GET after start): %5.1f ms\n", median(http_cold));
    std::printf("  warm (cached scan):           %5.1f ms\n", median(http_warm));
  }

  // A CSV file of a little over 12 MiB: the preview reads its first 12 MiB only.
  const fs::path csv = base / "big.csv";
  {
    // The inner block closes the stream, so the last rows are on file before file_size reads the
    // length.
    std::ofstream out(csv);
    out << "id,name,city,amount,date\n";
    // The size is checked before each row, so the file ends at or just past 12,582,912 + 4,096 =
    // 12,587,008 bytes.
    for (long i = 0; out.tellp() < 12 * 1048576 + 4096; ++i)
      out << i << ",Customer " << i << ",City " << i % 97 << "," << i * 37 % 10007 << ".25,2024-"
          << (i % 12 + 1) << "-" << (i % 28 + 1) << "\n";
  }
  const double size_mib = static_cast<double>(fs::file_size(csv)) / 1048576;
  std::vector<double> preview_ms;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    const auto p = vt::server::preview(csv, "csv", "loc_bench", "big.csv", 0);
    preview_ms.push_back(ms_since(start));
    if (i == 0) std::printf("preview of a %.1f MiB CSV: %d rows counted\n", size_mib,
                            p["row_count"].get<int>());
  }
  // A child that does nothing shows what the process needs by itself; subtracting it from the next
  // figure leaves the preview's share.
  const long baseline = child_peak_kib([] {});
  const long peak = child_peak_kib([&] { vt::server::preview(csv, "csv", "loc_bench", "big.csv", 0); });
  std::printf("  time (median of 5):        %8.1f ms\n", median(preview_ms));
  std::printf("  peak memory of the preview: %7.1f MiB above the process's %.1f MiB\n",
              static_cast<double>(peak - baseline) / 1024, static_cast<double>(baseline) / 1024);

  // With an error code a failed removal throws nothing, so the finished benchmark still returns 0.
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
