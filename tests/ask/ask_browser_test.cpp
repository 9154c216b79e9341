// The Ask view in the real Chromium (headless), driven through the DevTools protocol: pick a
// document, ask, and see the cited answer stream in with its citation opening the viewer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/http_client.hpp"
#include "common/json.hpp"
#include "support/fake_ollama.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

const char* find_chromium() {
  for (const char* b : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
    if (::access(b, X_OK) == 0) return b;
  return nullptr;
}

// A headless Chromium with remote debugging on a port it picks; ended with its whole process
// group when the object goes away.
class Chromium {
 public:
  Chromium(const char* program, const fs::path& profile) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const std::string dir = "--user-data-dir=" + profile.string();
      const std::string log = (profile.parent_path() / "chromium.log").string();
      FILE* out = std::freopen(log.c_str(), "w", stderr);
      (void)out;
      ::execl(program, program, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
              "--disable-extensions", "--disable-background-networking",
              "--disable-component-update", "--remote-debugging-port=0", dir.c_str(), "about:blank",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Chromium writes its port into the profile once it listens.
    const fs::path active = profile / "DevToolsActivePort";
    for (int i = 0; i < 300 && port_ == 0; ++i) {
      std::ifstream in(active);
      in >> port_;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~Chromium() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// One DevTools page session: commands answered by id.
class DevTools {
 public:
  DevTools(int port, const std::string& path) : ws_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.handshake("127.0.0.1:" + std::to_string(port), path);
  }

  Json call(const std::string& method, const Json& params = Json::object()) {
    const int id = ++next_id_;
    ws_.write(asio::buffer(Json{{"id", id}, {"method", method}, {"params", params}}.dump()));
    for (;;) {
      beast::flat_buffer buffer;
      ws_.read(buffer);
      Json message = Json::parse(beast::buffers_to_string(buffer.data()));
      if (message.value("id", 0) == id) return message;
    }
  }

  // The value of a JavaScript expression in the page.
  Json eval(const std::string& expression) {
    const Json answer =
        call("Runtime.evaluate",
             {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    return answer["result"]["result"].value("value", Json());
  }

  // Waits up to 20 seconds for an expression to be true.
  bool wait_for(const std::string& expression) {
    for (int i = 0; i < 400; ++i) {
      if (eval(expression) == Json(true)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  int next_id_ = 0;
};

TEST(AskBrowser, AskAcrossAChosenDocumentAndFollowTheCitation) {
  const char* program = find_chromium();
  if (!program) GTEST_SKIP() << "no Chromium is installed (scripts/setup)";
  TempDir dir("vt-ask-browser");
  const fs::path home = dir / "home";
  write_file(home / "config.json", R"({"ai": {"provider": "ollama"}})");
  write_file(home / "My Veltrada" / "minutes.md", "The budget was approved on 3 March.");
  write_file(home / "My Veltrada" / "budget.md", "The budget is 40,000 euros.");
  FakeOllama ollama;
  ollama.set_models({{"llama3:8b", 1000}});
  ollama.answer_chat({"Approved on ", "3 March ", "[doc:minutes.md]."},
                     {0, std::chrono::milliseconds(50), {}});
  ServerOptions options;
  options.home = home;
  options.env = {{"VT_OLLAMA", ollama.base_url()}};
  ServerProcess server(options);

  Chromium chromium(program, dir / "profile");
  ASSERT_NE(chromium.port(), 0) << "Chromium did not start";
  const Json pages = Json::parse(
      http::get("http://127.0.0.1:" + std::to_string(chromium.port()) + "/json/list").body);
  std::string socket_url;
  for (const auto& p : pages)
    if (p.value("type", "") == "page") socket_url = p.value("webSocketDebuggerUrl", "");
  ASSERT_FALSE(socket_url.empty()) << pages.dump();
  DevTools page(chromium.port(), socket_url.substr(socket_url.find("/devtools/")));

  // The Ask view builds its document list when it is first shown.
  const std::string workspace = "http://localhost:" + std::to_string(server.port()) + "/workspace#ask";
  page.call("Page.navigate", {{"url", workspace}});
  ASSERT_TRUE(page.wait_for("document.querySelectorAll('#ask .ask-doc input').length === 2"));
  EXPECT_EQ(page.eval(R"((() => {
    const label = [...document.querySelectorAll('#ask .ask-doc')]
        .find(l => l.textContent.trim() === 'minutes.md');
    label.querySelector('input').click();
    document.querySelector('#ask input[name=question]').value = 'When was the budget approved?';
    document.querySelector('#ask form').requestSubmit();
    return true;
  })())"),
            Json(true));

  ASSERT_TRUE(page.wait_for("document.querySelector('#ask .ask-answer .ask-cite') !== null"))
      << page.eval("document.querySelector('#ask').innerText");
  EXPECT_EQ(page.eval("document.querySelector('#ask .ask-answer').textContent"),
            "Approved on 3 March [minutes.md].");
  const Json cited = page.eval("document.querySelector('#ask .ask-answer .ask-cite').href");
  EXPECT_NE(cited.get<std::string>().find("/qvl/warehouse/documents/loc_"), std::string::npos);
  EXPECT_EQ(page.eval("document.querySelector('#ask .ask-stage').textContent"), "");

  // Only the chosen document went to the model.
  const std::string prompt =
      Json::parse(ollama.server().requests().back().body)["messages"][1]["content"];
  EXPECT_NE(prompt.find("=== SOURCE: minutes.md ==="), std::string::npos);
  EXPECT_EQ(prompt.find("budget.md"), std::string::npos);
  // The stream was asked for once: a finished EventSource does not reconnect.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ollama.server().count("/api/chat"), 1u);

  // The citation opens the document in the viewer.
  page.eval("document.querySelector('#ask .ask-answer .ask-cite').click(), true");
  EXPECT_TRUE(
      page.wait_for("(document.querySelector('#viewer h2') || {}).textContent === 'minutes.md' && "
                    "document.querySelector('#viewer pre').textContent.includes('3 March')"));
}

}  // namespace
}  // namespace vt::test
