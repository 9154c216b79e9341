// The real program with a temporary home and a fake vendor web service: the workspace page, a
// document listed, opened and previewed over HTTP, and the research library.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/json.hpp"
#include "support/fake_vendor.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// The vendor reply and both files are in place before ServerProcess starts, because the program
// asks for the research index on its own at start.
TEST(DocumentsEndToEnd, NewUserSeesOpensAndPreviewsTheirFiles) {
  TempDir dir;
  FakeVendor vendor;
  vendor.server().on("GET", "/qvl/public/research",
                     FakeReply::json(R"({"ok": true, "docs": [{"id": "r1", "name": "Intro.md",
                                        "format": "md", "folder": "Basics"}], "targets": {}})"));
  const fs::path home = dir.path() / "home";
  // Larger than one 1 MiB piece, so the raw answer is streamed in several.
  const std::string big(2500000, 'q');
  write_file(home / "My Veltrada" / "big.txt", big);
  // The semicolons matter: the preview check below gets the cells "1" and "2" only if the
  // separator is detected rather than taken to be a comma.
  write_file(home / "My Veltrada" / "Tables" / "t.csv", "a;b\n1;2\n");
  ServerProcess server({.home = home, .remote = vendor.base_url()});
  const int port = server.port();

  const auto page = http_request(port, "GET", "/workspace");
  EXPECT_EQ(page.status, 200);
  const std::string policy = page.header("Content-Security-Policy");
  // rfind with position 0 is a starts-with test. The test can't know the nonce, so the policy text
  // before and after it is matched separately.
  EXPECT_EQ(policy.rfind("script-src 'self' 'nonce-", 0), 0u) << policy;
  EXPECT_NE(policy.find("'; object-src 'none'; frame-ancestors 'self'"), std::string::npos);
  EXPECT_NE(page.body.find("{token:\"" + server.token() + "\"}"), std::string::npos);
  EXPECT_NE(page.body.find("id=\"vtl_boot\""), std::string::npos);
  EXPECT_EQ(http_request(port, "GET", "/qvl/data-viewer.js").status, 200);

  const Json list = Json::parse(http_request(port, "GET", "/qvl/warehouse/documents").body);
  ASSERT_EQ(list["documents"].size(), 2u);
  std::string big_id, csv_id;
  // Whatever isn't big.txt goes to csv_id, which holds because exactly two documents were asserted
  // above; their order doesn't matter.
  for (const auto& d : list["documents"])
    (d["name"] == "big.txt" ? big_id : csv_id) = d["document_id"].get<std::string>();
  // big.txt lies at the top of the My folder and so adds no folder of its own.
  EXPECT_EQ(Json::parse(http_request(port, "GET", "/qvl/warehouse/folders").body)["folders"],
            Json::array({"Tables"}));

  const auto raw = http_request(port, "GET", "/qvl/warehouse/documents/" + big_id + "/raw");
  EXPECT_EQ(raw.status, 200);
  EXPECT_EQ(raw.header("Content-Length"), std::to_string(big.size()));
  // 2,500,000 bytes are two full pieces of 1,048,576 and a rest of 402,848, so a piece lost or
  // sent twice would show here.
  EXPECT_EQ(raw.body, big);
  const Json preview =
      Json::parse(http_request(port, "GET", "/qvl/warehouse/documents/" + csv_id + "/preview").body);
  EXPECT_EQ(preview["rows"][1], Json::array({"1", "2"}));

  // The index is warmed at start, before anyone asks for it.
  for (int i = 0; i < 1000 && vendor.count("/qvl/public/research") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above gives up after 1000 sleeps of 10 ms, about ten seconds, and then this check
  // fails.
  EXPECT_EQ(vendor.count("/qvl/public/research"), 1u);
  const Json index = Json::parse(http_request(port, "GET", "/qvl/public/research").body);
  EXPECT_EQ(index["docs"][0]["id"], "r1");
  // Still one: the request just made was answered from the warmed index, without asking the vendor
  // again.
  EXPECT_EQ(vendor.count("/qvl/public/research"), 1u);
  EXPECT_EQ(http_request(port, "GET", "/qvl/warehouse/plan").body, R"({"plan": null})");
}

}  // namespace
}  // namespace vt::test
