// The entry of the launcher's black-box tests: the private network is entered before GoogleTest
// (or anything else) starts a thread.
#include <gtest/gtest.h>

#include "app/private_network.hpp"

int main(int argc, char** argv) {
  vt::test::enter_private_network();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
