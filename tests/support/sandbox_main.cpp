// The entry of the tests that run in the network sandbox: it is entered before GoogleTest (or
// anything else) starts a thread.
#include <gtest/gtest.h>

#include "support/network_sandbox.hpp"

int main(int argc, char** argv) {
  vt::test::sandbox::enter();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
