/*
 * Reads the settings twice from one set of environment variables, then checks the derived values
 * and that the home folder still does not exist.
 */
#include "workspace/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.hpp"

namespace vt::server {
namespace {

TEST(Environment, ReadingTheSettingsCreatesNothingAndDerivesPaths) {
  test::TempDir dir;
  const auto home = dir.path() / "not-yet";
  setenv("VT_LOCAL_HOME", home.c_str(), 1);
  setenv("VT_LOCAL_PORT", " 9731 ", 1);
  setenv("VT_REMOTE", "http://127.0.0.1:9/", 1);
  setenv("VT_LOCAL_EXTRA_BIND", "", 1);  // empty counts as unset
  unsetenv("VT_LOCAL_TOKEN");
  Environment a = read_environment();
  Environment b = read_environment();
  // The variables belong to the whole process, so they are cleared once both reads are done; tests
  // running later would otherwise pick up this home and port.
  unsetenv("VT_LOCAL_HOME");
  unsetenv("VT_LOCAL_PORT");
  unsetenv("VT_REMOTE");
  unsetenv("VT_LOCAL_EXTRA_BIND");
  EXPECT_FALSE(std::filesystem::exists(home));
  EXPECT_EQ(a.port, 9731);
  EXPECT_EQ(a.remote, "http://127.0.0.1:9");
  EXPECT_EQ(a.config, home / "config.json");
  EXPECT_EQ(a.secrets, home / "secrets.json");
  EXPECT_EQ(a.cache, home / ".cache" / "research");
  EXPECT_EQ(a.my_folder, home / "My Veltrada");
  EXPECT_EQ(a.allowed_hosts, (std::vector<std::string>{"127.0.0.1", "localhost"}));
  // With VT_LOCAL_TOKEN unset each read makes its own token, 32 characters long.
  EXPECT_EQ(a.token.size(), 32u);
  EXPECT_NE(a.token, b.token);  // a new token per launch unless VT_LOCAL_TOKEN fixes it
}

}  // namespace
}  // namespace vt::server
