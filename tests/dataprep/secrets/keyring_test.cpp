// Data-prep secrets against a real Secret Service (gnome-keyring on a private session bus, as
// run_with_keyring.sh sets up), checked from outside with secret-tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "dataprep/secrets/secrets.hpp"
#include "dataprep/store/flow_store.hpp"
#include "dataprep/store/store_folder.hpp"
#include "support/temp_dir.hpp"

namespace vt::dataprep {
namespace {

// What `secret-tool lookup service Veltrada name <name>` prints, or nothing when it finds no
// entry.
std::optional<std::string> lookup(const std::string& name) {
  const std::string command = "secret-tool lookup service Veltrada name '" + name + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0) return std::nullopt;
  return out;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run this program through run_with_keyring.sh";
    set_home_folder(home_.path());
    use_secret_backend(libsecret_backend());
  }
  void TearDown() override { set_home_folder({}); }

  bool fallback_holds(const std::string& value) {
    const auto file = home_.path() / ".dataprep" / "secrets.json";
    return std::filesystem::exists(file) && test::read_file(file).find(value) != std::string::npos;
  }

  test::TempDir home_{"vt-keyring-home"};
};

TEST_F(KeyringTest, SecretsLandInTheSecretServiceAndNotInTheFile) {
  EXPECT_EQ(backend_name(), "Secret Service (libsecret)");

  set_secret("flow_k_s1_token", "tok-123");
  EXPECT_EQ(lookup("flow_k_s1_token"), std::optional<std::string>("tok-123"));
  EXPECT_EQ(get_secret("flow_k_s1_token"), std::optional<std::string>("tok-123"));

  const std::string long_value = std::string(2000, 'a') + std::string(2000, 'b') + "c";
  set_secret("flow_k_s1_token", long_value);
  EXPECT_EQ(lookup("flow_k_s1_token"), std::optional<std::string>("__chunks__:3"));
  EXPECT_EQ(lookup("flow_k_s1_token#1"), std::optional<std::string>(std::string(2000, 'b')));
  EXPECT_EQ(lookup("flow_k_s1_token#2"), std::optional<std::string>("c"));
  EXPECT_EQ(get_secret("flow_k_s1_token"), std::optional<std::string>(long_value));

  set_secret("flow_k_s1_token", "short");
  EXPECT_EQ(lookup("flow_k_s1_token"), std::optional<std::string>("short"));
  EXPECT_EQ(lookup("flow_k_s1_token#0"), std::nullopt);

  delete_secret("flow_k_s1_token");
  EXPECT_EQ(lookup("flow_k_s1_token"), std::nullopt);
  EXPECT_EQ(get_secret("flow_k_s1_token"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".dataprep" / "secrets.json"));
}

TEST_F(KeyringTest, ASavedFlowKeepsItsPasswordInTheSecretService) {
  save_flow(Json{{"id", "kf"},
                 {"activities", Json::array({Json{{"operatorId", "s1"},
                                                  {"activityType", "db_read"},
                                                  {"settings", {{"url", "postgres://bob:k3yring-pw@db/x"}}}}})}});
  EXPECT_EQ(lookup("flow_kf_s1_urlpw"), std::optional<std::string>("k3yring-pw"));
  EXPECT_EQ(test::read_file(home_.path() / ".dataprep" / "flows" / "kf.json").find("k3yring-pw"), std::string::npos);
  EXPECT_FALSE(fallback_holds("k3yring-pw"));
  EXPECT_EQ(resolve_flow(*get_flow("kf"))["activities"][0]["settings"]["url"], "postgres://bob:k3yring-pw@db/x");
}

// A locked collection would need a person to type its password: the store counts as unusable
// and the value goes to the owner-only file, without a prompt. The collection stays locked for
// the rest of the session, so this test runs in a session of its own.
TEST_F(KeyringTest, ALockedCollectionSendsSecretsToTheFile) {
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                        "org.freedesktop.Secret.Service.Lock "
                        "array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null"),
            0);
  EXPECT_EQ(backend_name(), "file");
  set_secret("flow_k_s2_token", "locked-out");
  EXPECT_TRUE(fallback_holds("locked-out"));
  EXPECT_EQ(get_secret("flow_k_s2_token"), std::optional<std::string>("locked-out"));
}

}  // namespace
}  // namespace vt::dataprep
