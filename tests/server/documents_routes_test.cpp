/*
 * Dispatches one GET for the warehouse plan with a temporary folder as home, and expects 200 with
 * a null plan.
 */
#include <gtest/gtest.h>

#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

TEST(DocumentsRoutes, PlanProbeAnswersAtOnceWithPlanKey) {
  TempDir home;
  install_test_environment(home.path());
  auto out = dispatch(make_request("GET", "/qvl/warehouse/plan", 9720));
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, R"({"plan": null})");
}

}  // namespace
}  // namespace vt::test
