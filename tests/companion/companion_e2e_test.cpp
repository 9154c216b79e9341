// The real program hosting the stand-in companion app from a program folder of its own: the
// pass-through with its header rules, large bodies both ways, failed starts, the move of older
// videos and publishing a rendered video to a fake vendor web service.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/fake_vendor.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// The same value is stored in secrets.json, registered with the fake vendor and expected in the
// forwarded header and the upload's key field, so one constant has to serve them all.
constexpr const char* kAccountKey = "acct-key-0123456789";

// A program folder holding the built program, its ui folder and `app` as the companion app.
fs::path make_program_folder(const fs::path& folder, const std::string& app) {
  // VT_BIN_DIR comes from the build and points at the built program. Each test gets a folder of
  // its own, so replacing the companion app there leaves the build folder untouched.
  const fs::path bin = VT_BIN_DIR;
  fs::create_directories(folder / "montavo");
  std::error_code ec;
  // A hard link costs no copying but works only within one file system. The error lands in ec
  // instead of being thrown, so a failed link falls through to a real copy.
  fs::create_hard_link(bin / "veltrada", folder / "veltrada", ec);
  if (ec) fs::copy_file(bin / "veltrada", folder / "veltrada");
  fs::create_directory_symlink(bin / "ui", folder / "ui");
  // With an empty name the montavo folder stays empty, and the caller puts its own file there, as
  // the failed start test does.
  if (!app.empty())
    fs::copy_file(fs::path(VT_STAND_INS) / app, folder / "montavo" / "montavo_app.so");
  return folder / "veltrada";
}

// One test's private home, app port and program folder. It has to outlive the servers started from
// it, because they run from files inside dir; the tests get this by declaring the Companion before
// the ServerProcess, as locals are destroyed in reverse order.
struct Companion {
  explicit Companion(const std::string& app, bool signed_in = true)
      : home(dir.path() / "home"), app_port(free_port()) {
    // Signed in means no more than a stored key here. Whether the vendor accepts that key is set
    // up separately, which lets a test pair a stored key with a vendor that doesn't know it.
    if (signed_in)
      write_file(home / "secrets.json", std::string("{\"account_key\": \"") + kAccountKey + "\"}");
    program = make_program_folder(dir.path() / "program", app);
  }
  // The default remote is a loopback port where normally nothing listens. The first test still
  // expects the account key to be forwarded with this remote, so a vendor that can't be reached
  // doesn't count as one that refused the key. Calling start again reuses the same home and app
  // port, so the earlier server must have ended first.
  ServerProcess start(const std::string& remote = "http://127.0.0.1:9") {
    return ServerProcess({.home = home,
                          .remote = remote,
                          .env = {{"VT_MV_PORT", std::to_string(app_port)},
                                  {"VT_MV_NETLOG", (dir.path() / "netlog.txt").string()}},
                          .program = program});
  }
  std::string origin(const ServerProcess& server) const {
    return "http://127.0.0.1:" + std::to_string(server.port());
  }
  // A missing log reads as empty text, so a check that a request is absent also holds when the app
  // was never started.
  std::string requests_seen() const {
    return read_file_or_empty(home / ".montavo" / "requests.log");
  }

  // Must stay the first member: home is initialized from dir.path(), and members are initialized
  // in the order of their declaration.
  TempDir dir;
  fs::path home;
  int app_port;
  fs::path program;
};

// The stand-in's pattern for large bodies.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Inside a block of 4096 bytes the letters repeat every 26 bytes; i / 4096 shifts each further
  // block by one more. Position 0 gives 'a', position 1 gives 'h' (7), and position 4096 gives
  // 28672 + 1 = 28673, which is 21 modulo 26, so 'v'. Two neighbouring blocks that changed places
  // would therefore not match.
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return bytes;
}

// The peak resident size of a process in KiB, from /proc.
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // VmHWM is the high-water mark of resident memory, so it keeps a peak that has already passed.
  // stol skips the blanks after the colon and stops before the unit. The result is -1 when the
  // file can't be opened or has no such line.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(CompanionEndToEnd, PassesEachMethodThroughWithItsHeadersAndBody) {
  Companion companion("vt_montavo_stand_in.so");
  ServerProcess server = companion.start();
  for (const std::string method : {"GET", "POST", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    const std::string body = method == "GET" ? "" : "payload of " + method;
    // The server's own origin is sent with each method because POST, PUT and DELETE are refused
    // without one. The app must not see it all the same, as checked below.
    const auto answer = http_request(server.port(), method, "/qvl/montavo/echo/x?a=1&b=%20",
                                     {{"Origin", companion.origin(server)},
                                      {"Cookie", "session=secret"},
                                      {"Range", "bytes=0-3"},
                                      {"Accept", "application/json"},
                                      {"X-Other", "dropped"},
                                      {"Content-Type", "text/plain"}},
                                     body);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json echo = Json::parse(answer.body);
    EXPECT_EQ(echo["method"], method);
    EXPECT_EQ(echo["path"], "/echo/x");
    EXPECT_EQ(echo["query"], "a=1&b=%20");
    EXPECT_EQ(echo["body"], body);
    const Json& seen = echo["headers"];
    EXPECT_EQ(seen["Host"], "127.0.0.1:" + std::to_string(companion.app_port));
    EXPECT_EQ(seen["X-Vt-Account-Key"], kAccountKey);
    EXPECT_EQ(seen["Range"], "bytes=0-3");
    EXPECT_EQ(seen["Accept"], "application/json");
    EXPECT_EQ(seen["Content-Type"], "text/plain");
    // X-Other stands for a header the server has no rule for. That it is dropped along with Cookie
    // shows that headers pass by being listed, not by escaping a block list.
    EXPECT_FALSE(seen.contains("Cookie"));
    EXPECT_FALSE(seen.contains("X-Other"));
    EXPECT_FALSE(seen.contains("Origin"));
    EXPECT_FALSE(seen.contains("User-Agent"));
    // The app's own headers pass, less the hop-by-hop ones; none of the server's are added.
    EXPECT_EQ(answer.header("X-Echo"), "yes");
    EXPECT_EQ(answer.header("Cache-Control"), "private");
    EXPECT_EQ(answer.header("Keep-Alive"), "");
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "");
  }
  // The bare prefix has no slash after it and must still reach the app as "/", not as an empty
  // path.
  const Json root = Json::parse(http_request(server.port(), "GET", "/qvl/montavo").body);
  EXPECT_EQ(root["path"], "/");
  // The app's error statuses and bodies reach the page unchanged.
  const auto refused = http_request(server.port(), "GET", "/qvl/montavo/x?status=418");
  EXPECT_EQ(refused.status, 418);
  EXPECT_EQ(Json::parse(refused.body)["path"], "/x");
}

// Neither answer states its length up front. The server can name 12 bytes in Content-Length only
// after collecting the body, so these answers are gathered first and then sent with a length and
// without chunk framing.
TEST(CompanionEndToEnd, AnswersWithoutALengthArriveWhole) {
  Companion companion("vt_montavo_stand_in.so");
  ServerProcess server = companion.start();
  for (const std::string path : {"/qvl/montavo/unsized", "/qvl/montavo/chunked"}) {
    SCOPED_TRACE(path);
    const auto answer = http_request(server.port(), "GET", path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "hello, world");
    EXPECT_EQ(answer.header("Content-Length"), "12");
    EXPECT_EQ(answer.header("Transfer-Encoding"), "");
  }
}

// Once status 200 has gone out it can't be taken back. An error answer written after that point
// would land inside the body, which is why the body is searched for a second status line; the ten
// bytes that did arrive are kept.
TEST(CompanionEndToEnd, AnAnswerThatBreaksOffEndsTheConnectionWithoutASecondStatus) {
  Companion companion("vt_montavo_stand_in.so");
  ServerProcess server = companion.start();
  const auto answer = http_request(server.port(), "GET", "/qvl/montavo/short");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "0123456789");
  EXPECT_EQ(answer.body.find("HTTP/"), std::string::npos);
}

TEST(CompanionEndToEnd, RequestsArrivingTogetherLoadTheAppOnce) {
  Companion companion("vt_montavo_stand_in.so");
  ServerProcess server = companion.start();
  // Well before the warm-up's 3 seconds are over.
  std::vector<std::future<int>> answers;
  // The launch policy matters: without it the calls may be deferred and run one after another at
  // get(), so they would not arrive together. The lambdas hold references to server, which lives
  // longer than the futures because it was declared before them.
  for (int i = 0; i < 8; ++i)
    answers.push_back(std::async(std::launch::async, [&] {
      return http_request(server.port(), "GET", "/qvl/montavo/echo").status;
    }));
  for (auto& answer : answers) EXPECT_EQ(answer.get(), 200);
  // The whole file is compared, so a second load that added another line would fail the test even
  // though all eight requests had succeeded.
  EXPECT_EQ(read_file(companion.home / ".montavo" / "starts.log"), "started\n");
}

TEST(CompanionEndToEnd, ChangesNeedAnOriginAndTheBodyIsNotReadWithout) {
  Companion companion("vt_montavo_stand_in.so");
  ServerProcess server = companion.start();
  // raw_exchange sends exactly the given text, which allows a Content-Length of 100 with no body
  // behind it. GET is left out because it passes without an origin, as other tests here show.
  for (const std::string method : {"POST", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    // A body announced but never sent: the refusal comes at once instead of waiting for it.
    const auto answer = raw_exchange(
        server.port(), method + " /qvl/montavo/echo HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(server.port()) + "\r\nContent-Length: 100\r\n\r\n");
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(Json::parse(answer.body), Json({{"error", "forbidden"}}));
  }
  // The two local endpoints apply the same origin rule and the same answer as the pass-through.
  // Their body is sent in full here, so these requests check only the refusal itself.
  for (const std::string path : {"/qvl/local/mv-publish", "/qvl/local/ig-waitlist"}) {
    SCOPED_TRACE(path);
    const auto answer = http_request(server.port(), "POST", path, {}, "{}");
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(Json::parse(answer.body), Json({{"error", "forbidden"}}));
  }
  // Status 403 alone could have come from the app. The missing entry in its request log shows that
  // the server refused before passing anything on.
  EXPECT_EQ(companion.requests_seen().find("/echo"), std::string::npos);
}

// The key is forwarded when it is stored, the vendor doesn't refuse it and the browser doesn't
// mark the request as coming from another site. Each false case below breaks one of these
// conditions.
TEST(CompanionEndToEnd, AccountKeyOnlyForTheSignedInUsersOwnPage) {
  struct Case {
    const char* name;
    bool key_stored;
    bool vendor_knows_key;
    std::vector<std::pair<std::string, std::string>> headers;
    bool key_sent;
  };
  const std::vector<Case> cases = {
      {"signed in", true, true, {}, true},
      {"signed in, page of its own origin", true, true, {{"Sec-Fetch-Site", "same-origin"}}, true},
      {"signed in, another site's page", true, true, {{"Sec-Fetch-Site", "cross-site"}}, false},
      {"key the vendor refuses", true, false, {}, false},
      {"signed out", false, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh vendor, home and server, so nothing learned about the key in one case
    // can decide the next.
    FakeVendor vendor;
    if (c.vendor_knows_key) vendor.add_account(kAccountKey, {"a@example.com", "A", ""});
    Companion companion("vt_montavo_stand_in.so", c.key_stored);
    ServerProcess server = companion.start(vendor.base_url());
    const auto answer = http_request(server.port(), "GET", "/qvl/montavo/echo", c.headers);
    // The request succeeds in every case: without the right to the key it loses the header but
    // still reaches the app.
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(Json::parse(answer.body)["headers"].contains("X-Vt-Account-Key"), c.key_sent);
  }
}

// The app listens on a port that other programs on the computer can reach directly. A request that
// doesn't come through the server therefore has to be refused by the app itself, on the strength
// of the token.
TEST(CompanionEndToEnd, TheAppAnswersOnlyWithTheLaunchToken) {
  Companion companion("vt_montavo_stand_in.so");
  ServerProcess server = companion.start();
  // Without this request the app might not be listening yet, and the direct request would fail to
  // connect instead of being answered with 403.
  ASSERT_EQ(http_request(server.port(), "GET", "/qvl/montavo/").status, 200);  // started
  const auto direct =
      http_request(companion.app_port, "GET", "/echo", {{"X-Vt-Local-Token", "guessed-token"}});
  EXPECT_EQ(direct.status, 403);
  // The server's error output must not even mention the variable that hands over the token.
  EXPECT_EQ(server.stderr_text().find("MV_LOCAL_TOKEN"), std::string::npos);
}

TEST(CompanionEndToEnd, FiftyMebibytesPassBothWaysWithoutFillingMemory) {
  Companion companion("vt_montavo_stand_in.so");
  ServerProcess server = companion.start();
  // Loads the app before the first measurement, so the memory taken by the start counts as part of
  // the baseline and not of the transfers.
  ASSERT_EQ(http_request(server.port(), "GET", "/qvl/montavo/").status, 200);
  // The figure is a peak, so one reading before and one after both transfers is enough: a body
  // held in memory for a moment during either of them would still show at the end.
  const long before = peak_resident_kib(server.pid());
  const std::size_t size = 50u << 20;
  const auto sunk = http_request(server.port(), "POST", "/qvl/montavo/sink",
                                 {{"Origin", companion.origin(server)}}, pattern(size), 120);
  ASSERT_EQ(sunk.status, 200) << sunk.body;
  // The count alone would accept damaged bytes, so the app also compares what it receives with the
  // pattern and reports the result. Size is 50 shifted left by 20 bits, 52,428,800 bytes.
  EXPECT_EQ(Json::parse(sunk.body), Json({{"bytes", size}, {"matches", true}}));
  const auto big = http_request(server.port(), "GET",
                                "/qvl/montavo/big?size=" + std::to_string(size), {}, "", 120);
  ASSERT_EQ(big.status, 200);
  EXPECT_EQ(big.header("Content-Length"), std::to_string(size));
  // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would try to print two strings of 50
  // MiB.
  EXPECT_TRUE(big.body == pattern(size));
  // Holding either body whole would raise the peak by 50 MiB at least.
  EXPECT_LT(peak_resident_kib(server.pid()) - before, 40 * 1024);
}

// Two page requests and one publish request are made per case, and each must attempt the start
// anew instead of repeating a remembered failure. Both the page and the JSON answer carry the
// error, cut to 300 characters.
TEST(CompanionEndToEnd, AFailedStartShowsItsErrorAndIsTriedAgain) {
  struct Case {
    const char* name;
    std::string app;  // empty: a file that is no library at all
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"start fails", "vt_montavo_broken.so", "the video engine &lt;broken> &amp; gone; xxx"},
      {"cannot load", "", "cannot load the app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Companion companion(c.app);
    // An empty name made Companion copy no library, so a text file takes its place. The loader
    // finds the file but can't load it, which is a different failure from a start that reports an
    // error.
    if (c.app.empty())
      write_file(companion.program.parent_path() / "montavo" / "montavo_app.so", "no library");
    ServerProcess server = companion.start();
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto page = http_request(server.port(), "GET", "/qvl/montavo/");
      EXPECT_EQ(page.status, 500);
      EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
      const std::string head = "Montavo couldn't start on this computer. ";
      const auto at = page.body.find(head);
      ASSERT_NE(at, std::string::npos);
      EXPECT_NE(page.body.find(c.shown), std::string::npos) << page.body;
      // Takes what stands between the fixed sentence and the closing paragraph tag, whose 4
      // characters end the page. The length limit below has 20 to spare because escaping lengthens
      // the text: a less-than sign grows by 3 characters and an ampersand by 4, so the broken
      // app's text grows by 7.
      const std::string error =
          page.body.substr(at + head.size(), page.body.size() - at - head.size() - 4);
      EXPECT_LE(error.size(), 300u + 20u);  // 300 characters, some of them escaped
    }
    // The same failure reaches a script as JSON with a fixed error code. The message isn't escaped
    // there, so its limit is 300 without any allowance.
    const Json publish =
        Json::parse(http_request(server.port(), "POST", "/qvl/local/mv-publish",
                                 {{"Origin", companion.origin(server)}}, R"({"doc": "up_abc123"})")
                        .body);
    EXPECT_EQ(publish["error"], "montavo");
    EXPECT_LE(publish["message"].get<std::string>().size(), 300u);
    const std::string log = server.stderr_text();
    std::size_t failures = 0;
    // Each search begins one character after the last hit; starting at the hit itself would find
    // it again and never end.
    for (auto at = log.find("[montavo] failed to start: "); at != std::string::npos;
         at = log.find("[montavo] failed to start: ", at + 1))
      ++failures;
    // At least three and not exactly three, because the warm-up may add a failed start of its own.
    EXPECT_GE(failures, 3u);  // every request tried again
  }
}

// The first run moves a.mp4 and leaves b.mp4 behind, since that name is taken in the new folder
// and neither file may be lost. The second run shows that a file left behind is picked up once its
// name is free.
TEST(CompanionEndToEnd, OlderVideosMoveWhereTheirNamesAreFree) {
  Companion companion("vt_montavo_stand_in.so");
  const fs::path legacy = companion.home / "My Veltrada" / "Montavo" / "videos";
  const fs::path videos = companion.home / ".montavo" / "videos";
  write_file(legacy / "a.mp4", "old a");
  write_file(legacy / "b.mp4", "old b");
  write_file(videos / "b.mp4", "new b");
  {
    // The inner block ends this server before the files are checked, and before a second one
    // starts on the same home and port.
    ServerProcess server = companion.start();
    // The videos move when the app starts, so a request is needed to bring that about.
    ASSERT_EQ(http_request(server.port(), "GET", "/qvl/montavo/").status, 200);
  }
  EXPECT_EQ(read_file(videos / "a.mp4"), "old a");
  EXPECT_EQ(read_file(videos / "b.mp4"), "new b");
  EXPECT_EQ(read_file(legacy / "b.mp4"), "old b");

  // Frees the name, so that the next start can move the file that had to stay.
  fs::remove(videos / "b.mp4");
  ServerProcess server = companion.start();
  ASSERT_EQ(http_request(server.port(), "GET", "/qvl/montavo/").status, 200);
  EXPECT_EQ(read_file(videos / "b.mp4"), "old b");
  // With its last video gone the old folder is removed too. After the first run it had to stay,
  // because b.mp4 was still in it.
  EXPECT_FALSE(fs::exists(companion.home / "My Veltrada" / "Montavo"));
}

// Follows one publish through all its stages: the server asks the app to render the upload, sends
// the resulting file to the vendor as a multipart form and answers the page with the vendor's
// reply plus a link. The request log, the vendor's recorded request and the connection log each
// give evidence of one part of that path.
TEST(CompanionEndToEnd, PublishesARenderedVideo) {
  FakeVendor vendor;
  vendor.server().on("POST", "/qvl/public/desktop/mv-publish",
                     FakeReply::json(R"({"ok": true, "id": "v1"})"));
  Companion companion("vt_montavo_stand_in.so");
  ServerProcess server = companion.start(vendor.base_url());
  const auto answer = http_request(
      server.port(), "POST", "/qvl/local/mv-publish", {{"Origin", companion.origin(server)}},
      R"({"doc": "up_abc123", "bed": "calm piano", "vertical": false, "caption": "My video",
          "campaign": "", "batch": "b1", "when": "2026-01-02 10:30"})",
      120);
  ASSERT_EQ(answer.status, 200) << answer.body;
  // The ok and id entries come from the vendor's reply; open is added by the server and built from
  // the remote it was started with.
  EXPECT_EQ(Json::parse(answer.body),
            Json({{"ok", true}, {"id", "v1"}, {"open", vendor.base_url() + "/qvl/montavo/"}}));
  // The space in the bed arrives encoded, and "vertical": false leaves fmt empty. Including the
  // line break in the search makes sure that nothing follows fmt.
  EXPECT_NE(companion.requests_seen().find("GET /upmedia/up_abc123?bed=calm%20piano&fmt=\n"),
            std::string::npos);
  const auto uploads = vendor.requests("/qvl/public/desktop/mv-publish");
  // Exactly one upload: a silent repeat would publish the video twice.
  ASSERT_EQ(uploads.size(), 1u);
  const std::string& body = uploads[0].body;
  // rfind with position 0 tests for a beginning. Only the fixed start of the boundary is compared,
  // so the rest of it may vary.
  EXPECT_EQ(uploads[0]
                .header("Content-Type")
                .value_or("")
                .rfind("multipart/form-data; boundary=----vt", 0),
            0u);
  // The line breaks on both sides belong to the search text, so the field must hold the key and
  // nothing more.
  EXPECT_NE(body.find("name=\"key\"\r\n\r\n" + std::string(kAccountKey) + "\r\n"),
            std::string::npos);
  // The page sent an empty campaign, which is replaced by a default just as a missing one would
  // be.
  EXPECT_NE(body.find("name=\"campaign\"\r\n\r\nFrom the app\r\n"), std::string::npos);
  EXPECT_NE(body.find("filename=\"up_abc123.mp4\""), std::string::npos);
  EXPECT_NE(body.find("ftyp"), std::string::npos);  // an MP4 made by ffmpeg
  // The connection log names the render and the upload, one line per connection.
  const std::string netlog = read_file_or_empty(companion.dir.path() / "netlog.txt");
  EXPECT_NE(netlog.find("127.0.0.1:" + std::to_string(companion.app_port) + "\n"),
            std::string::npos);
  EXPECT_NE(netlog.find("127.0.0.1:" + std::to_string(vendor.server().port()) + "\n"),
            std::string::npos);

  // The page sends an empty object to join the waiting list; the server supplies the stored key,
  // which the page never has to know.
  vendor.server().on("POST", "/qvl/public/mv/ig-waitlist", FakeReply::json(R"({"ok": true})"));
  const auto joined = http_request(server.port(), "POST", "/qvl/local/ig-waitlist",
                                   {{"Origin", companion.origin(server)}}, "{}");
  EXPECT_EQ(joined.status, 200);
  EXPECT_EQ(Json::parse(joined.body), Json({{"ok", true}}));
  const auto joins = vendor.requests("/qvl/public/mv/ig-waitlist");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(Json::parse(joins[0].body), Json({{"key", kAccountKey}}));

  // Upper-case digits make the upload id invalid, so the answer is 400 although the user is signed
  // in and both the app and the vendor are running.
  const auto bad = http_request(server.port(), "POST", "/qvl/local/mv-publish",
                                {{"Origin", companion.origin(server)}}, R"({"doc": "up_ABC123"})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Json::parse(bad.body), Json({{"error", "bad_request"}}));
}

// The vendor's refusal and a missing key both end in status 401, but with different errors, so a
// page can tell a failed upload from a user who has to sign in.
TEST(CompanionEndToEnd, PublishingAnswersTheVendorsRefusalAndSignedOut) {
  FakeVendor vendor;
  vendor.server().on("POST", "/qvl/public/desktop/mv-publish",
                     FakeReply::typed(401, "<html>no</html>", "text/html"));
  Companion companion("vt_montavo_stand_in.so");
  ServerProcess server = companion.start(vendor.base_url());
  const std::string origin = companion.origin(server);
  const auto refused = http_request(server.port(), "POST", "/qvl/local/mv-publish",
                                    {{"Origin", origin}}, R"({"doc": "up_abc123"})", 120);
  EXPECT_EQ(refused.status, 401);
  // The vendor answered with HTML, which offers no error text to pass on as JSON. The status is
  // kept and also becomes the error text.
  EXPECT_EQ(Json::parse(refused.body), Json({{"error", "HTTP 401"}}));

  // A second home without a key, pointed at the same vendor, so the difference in the answers
  // comes from the missing key alone.
  Companion signed_out("vt_montavo_stand_in.so", false);
  ServerProcess other = signed_out.start(vendor.base_url());
  const auto answer =
      http_request(other.port(), "POST", "/qvl/local/mv-publish",
                   {{"Origin", signed_out.origin(other)}}, R"({"doc": "up_abc123"})");
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(Json::parse(answer.body)["error"], "signed_out");
  const auto waitlist = http_request(other.port(), "POST", "/qvl/local/ig-waitlist",
                                     {{"Origin", signed_out.origin(other)}}, "{}");
  // The waiting list reports the same condition in a shape of its own, with ok and "signin"
  // instead of "signed_out".
  EXPECT_EQ(waitlist.status, 401);
  EXPECT_EQ(Json::parse(waitlist.body), Json({{"ok", false}, {"error", "signin"}}));
}

}  // namespace
}  // namespace vt::test
