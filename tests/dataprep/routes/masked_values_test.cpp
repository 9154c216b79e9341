#include <gtest/gtest.h>

#include "dataprep/engine/sql_build.hpp"
#include "dataprep/routes/route_parts.hpp"
#include "dataprep/store/connection_store.hpp"
#include "dataprep/store/store_fixture.hpp"

namespace vt::dataprep {
namespace {

using MaskedValues = StoreTest;

// The screen sends the mask back for a password it never saw; with nothing stored behind it,
// the mask must not become the password.
TEST_F(MaskedValues, AMaskWithNoStoredSecretIsNeverStored) {
  const Json saved = post_connection(Json{{"connection", {{"kind", "postgres"}, {"host", "db"},
                                                          {"user", "u"}, {"password", "********"}}}});
  const auto stored = get_connection(text_form(saved["id"]));
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->contains("password")) << stored->dump();

  Json settings = {{"url", "x"}, {"password", "********"}, {"headers", {{"Authorization", "********"}}}};
  drop_leftover_masks(settings);
  EXPECT_EQ(settings, (Json{{"url", "x"}, {"headers", Json::object()}}));
}

TEST_F(MaskedValues, AMaskOverAStoredSecretKeepsIt) {
  const Json first = post_connection(Json{{"connection", {{"kind", "postgres"}, {"host", "db"},
                                                          {"user", "u"}, {"password", "pw-1"}}}});
  post_connection(Json{{"connection", {{"id", first["id"]}, {"kind", "postgres"}, {"host", "db"},
                                       {"user", "u"}, {"password", "********"}}}});
  const auto stored = get_connection(text_form(first["id"]), true);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["password"], "pw-1");
}

}  // namespace
}  // namespace vt::dataprep
