#include "dataprep/secrets/secrets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "dataprep/store/store_fixture.hpp"

namespace vt::dataprep {
namespace {

using Entries = std::map<std::string, std::string>;

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class SecretsTest : public StoreTest {
 protected:
  void write_fallback(const Json& secrets) { test::write_file(store() / "secrets.json", json_io::encode_answer(secrets)); }
  mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
  }
};

struct StoreCase {
  const char* name;
  std::function<void(MemorySecretBackend&)> prepare;
  std::string value;
  Entries store_after;                    // every credential-store entry afterwards
  std::optional<std::string> file_after;  // the fallback file's value for "k"
};

TEST_F(SecretsTest, StoresChunksAndFallsBackWithoutLeavingPartsBehind) {
  const std::string full = repeat("a", kSecretPieceChars);
  const std::string three = repeat("x", 4500);
  auto none = [](MemorySecretBackend&) {};
  const std::vector<StoreCase> cases = {
      {"a value of exactly 2000 characters is one entry", none, full, {{"k", full}}, std::nullopt},
      {"one character more gives a marker and two pieces", none, full + "b",
       {{"k", "__chunks__:2"}, {"k#0", full}, {"k#1", "b"}}, std::nullopt},
      {"the empty text is one empty entry", none, "", {{"k", ""}}, std::nullopt},
      {"pieces count characters, not bytes", none, repeat("\xc3\xa9", 2001),
       {{"k", "__chunks__:2"}, {"k#0", repeat("\xc3\xa9", 2000)}, {"k#1", "\xc3\xa9"}}, std::nullopt},
      {"a failed piece write leaves no marker and no piece", [](MemorySecretBackend& b) { b.fail_write(2); }, three,
       {}, three},
      {"a failed marker write leaves no piece", [](MemorySecretBackend& b) { b.fail_write(3); }, full + "b", {},
       full + "b"},
      {"a failed write removes the older value the store would answer",
       [](MemorySecretBackend& b) {
         b.put("k", "old");
         b.fail_write(1);
       },
       "new", {}, "new"},
      {"an unusable store sends the value to the file", [](MemorySecretBackend& b) { b.set_usable(false); }, "new",
       {}, "new"},
      {"a shorter value removes the pieces of a longer one",
       [](MemorySecretBackend& b) {
         b.put("k", "__chunks__:3");
         for (const char* piece : {"k#0", "k#1", "k#2"}) b.put(piece, "p");
       },
       "short", {{"k", "short"}}, std::nullopt},
      {"a value of fewer pieces removes the extra ones",
       [](MemorySecretBackend& b) {
         b.put("k", "__chunks__:3");
         for (const char* piece : {"k#0", "k#1", "k#2"}) b.put(piece, "p");
       },
       full + "b", {{"k", "__chunks__:2"}, {"k#0", full}, {"k#1", "b"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_shared<MemorySecretBackend>();
    use_secret_backend(backend);
    std::filesystem::remove(store() / "secrets.json");
    c.prepare(*backend);
    set_secret("k", c.value);
    EXPECT_EQ(backend->entries(), c.store_after);
    const Json file = fallback();
    if (c.file_after) {
      EXPECT_EQ(file.value("k", Json()), Json(*c.file_after));
    } else {
      EXPECT_FALSE(file.contains("k"));
    }
    backend->set_usable(true);
    EXPECT_EQ(get_secret("k"), std::optional<std::string>(c.value));
  }
}

TEST_F(SecretsTest, AStoreWriteTakesTheNameOutOfTheFile) {
  backend_->set_usable(false);
  set_secret("k", "old");
  set_secret("other", "kept");
  backend_->set_usable(true);
  set_secret("k", "new");
  EXPECT_EQ(backend_->entries(), (Entries{{"k", "new"}}));
  EXPECT_EQ(fallback(), json_of(R"({"other": "kept"})"));
}

struct ReadCase {
  const char* name;
  Entries store;
  Json file;
  int failing_read;  // 0: none
  std::optional<std::string> expected;
};

TEST_F(SecretsTest, ReadsFollowTheMarkerOrFallBackToTheFile) {
  const std::vector<ReadCase> cases = {
      {"a plain entry", {{"k", "S"}}, json_of(R"({"k": "F"})"), 0, "S"},
      {"a marker and its pieces", {{"k", "__chunks__:2"}, {"k#0", "ab"}, {"k#1", "c"}}, Json::object(), 0, "abc"},
      {"a missing piece counts as empty", {{"k", "__chunks__:2"}, {"k#0", "ab"}}, Json::object(), 0, "ab"},
      {"a failed read answers the file", {{"k", "S"}}, json_of(R"({"k": "F"})"), 1, "F"},
      {"a failed piece read answers the file", {{"k", "__chunks__:2"}, {"k#0", "a"}, {"k#1", "b"}},
       json_of(R"({"k": "F"})"), 2, "F"},
      {"a marker whose count is no number answers the file", {{"k", "__chunks__:x"}}, json_of(R"({"k": "F"})"), 0,
       "F"},
      {"a marker naming too many pieces answers the file", {{"k", "__chunks__:5000"}}, json_of(R"({"k": "F"})"), 0,
       "F"},
      {"a name missing from the store answers the file", {}, json_of(R"({"k": "F"})"), 0, "F"},
      {"a name stored nowhere answers nothing", {}, Json::object(), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_shared<MemorySecretBackend>();
    for (const auto& [key, value] : c.store) backend->put(key, value);
    if (c.failing_read > 0) backend->fail_read(c.failing_read);
    use_secret_backend(backend);
    write_fallback(c.file);
    EXPECT_EQ(get_secret("k"), c.expected);
  }
}

TEST_F(SecretsTest, AValueThatLooksLikeAMarkerReadsAsOne) {
  set_secret("k", "__chunks__:2");
  EXPECT_EQ(get_secret("k"), std::optional<std::string>(""));
}

TEST_F(SecretsTest, DeleteRemovesPiecesStrayPiecesAndTheFileEntry) {
  backend_->put("k", "__chunks__:2");
  for (const char* piece : {"k#0", "k#1", "k#2"}) backend_->put(piece, "p");
  backend_->put("other", "kept");
  write_fallback(json_of(R"({"k": "F", "other": "kept"})"));
  delete_secret("k");
  EXPECT_EQ(backend_->entries(), (Entries{{"other", "kept"}}));
  EXPECT_EQ(fallback(), json_of(R"({"other": "kept"})"));
  EXPECT_EQ(get_secret("k"), std::nullopt);
}

TEST_F(SecretsTest, TheServersOwnNamesAreRefusedEverywhere) {
  for (const char* name : {"anthropic_key", "account_key", "google_key"}) {
    SCOPED_TRACE(name);
    backend_->put(name, "server value");
    write_fallback(Json{{name, "server value"}});
    EXPECT_THROW(set_secret(name, "mine"), ReservedSecretName);
    EXPECT_EQ(get_secret(name), std::nullopt);
    delete_secret(name);
    EXPECT_EQ(backend_->entries().at(name), "server value");
    EXPECT_EQ(fallback().value(name, Json()), "server value");
    EXPECT_EQ(resolve(Json(std::string("secret:") + name)), "");
  }
}

TEST_F(SecretsTest, TheFallbackFileIsOwnerOnlyAndOneAsciiLine) {
  use_secret_backend(no_secret_backend());
  EXPECT_EQ(backend_name(), "file");
  set_secret("k", "caf\xc3\xa9");
  set_secret("n", 5);
  EXPECT_EQ(mode_of(store() / "secrets.json"), 0600u);
  EXPECT_EQ(mode_of(store()), 0700u);
  EXPECT_EQ(file_text("secrets.json"), R"({"k": "caf\u00e9", "n": "5"})");
  EXPECT_EQ(get_secret("k"), std::optional<std::string>("caf\xc3\xa9"));
  for (const auto& entry : std::filesystem::directory_iterator(store()))
    EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
}

TEST_F(SecretsTest, AnUnreadableFallbackFileIsNeverReplaced) {
  use_secret_backend(no_secret_backend());
  for (const char* text : {"{not json", "[1, 2]"}) {
    SCOPED_TRACE(text);
    test::write_file(store() / "secrets.json", text);
    EXPECT_THROW(set_secret("k", "v"), SecretFileError);
    EXPECT_EQ(file_text("secrets.json"), text);
    EXPECT_EQ(get_secret("k"), std::nullopt);
  }
}

TEST_F(SecretsTest, ConcurrentFallbackWritersLoseNoName) {
  use_secret_backend(no_secret_backend());
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 10; ++i) set_secret(std::to_string(t * 100 + i), "v");
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(fallback().size(), 80u);
}

TEST_F(SecretsTest, BackendNameIsTheStoresWhileItIsUsable) {
  EXPECT_EQ(backend_name(), "memory");
  backend_->set_usable(false);
  EXPECT_EQ(backend_name(), "file");
}

// Without a session bus named in the environment no bus is ever launched: the Secret Service
// counts as unusable and secrets go to the file.
TEST_F(SecretsTest, TheSecretServiceNeedsANamedSessionBus) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  use_secret_backend(libsecret_backend());
  for (const char* address : std::vector<const char*>{"", "autolaunch:", nullptr}) {
    SCOPED_TRACE(address ? address : "unset");
    if (address) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    EXPECT_FALSE(libsecret_backend()->usable());
    EXPECT_EQ(backend_name(), "file");
  }
  set_secret("k", "v");
  EXPECT_EQ(fallback(), json_of(R"({"k": "v"})"));
  if (before) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", before->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

TEST_F(SecretsTest, ResolveFillsReferencesAtAnyDepth) {
  set_secret("pw", "a@b/c:d");
  set_secret("tok", "T");
  const Json settings = json_of(R"({
    "url": "postgres://bob:secret:pw@db:5432/x",
    "other": "mysql://u:secret:missing@h/db",
    "auth": {"token": "secret:tok", "list": ["secret:tok", 5, null, true]},
    "plain": "no secret: here",
    "empty": "secret:",
    "port": 5432
  })");
  EXPECT_EQ(resolve_in(settings), json_of(R"({
    "url": "postgres://bob:a%40b%2Fc%3Ad@db:5432/x",
    "other": "mysql://u:@h/db",
    "auth": {"token": "T", "list": ["T", 5, null, true]},
    "plain": "no secret: here",
    "empty": "",
    "port": 5432
  })"));
  EXPECT_EQ(resolve(Json("secret:")), "");
  EXPECT_EQ(resolve(Json(5)), 5);
  EXPECT_EQ(resolve(Json("secret:nothing")), "");
}

}  // namespace
}  // namespace vt::dataprep
