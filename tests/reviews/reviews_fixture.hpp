#pragma once
// A temporary home for the reviews tests: the environment points the Places client at a fake
// on 127.0.0.1, the store's clock is set by the test, and waits between search tries are
// recorded instead of slept. Also small builders of Google's place and review objects.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/wall_clock.hpp"
#include "reviews/reviews_store.hpp"
#include "support/fake_places.hpp"
#include "support/temp_dir.hpp"

namespace vt::reviews {

namespace fs = std::filesystem;

// A review as Google sends it.
Json review(double stars, const std::string& text, const std::string& posted = "a month ago");
// A place as Google sends it: id, display name, rating, website, maps link, a locality.
Json place(const std::string& id, const std::string& name, double rating, const std::string& website,
           Json reviews, const std::string& city = "Springfield");

class ReviewsTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The store's clock; runs read it from their own threads.
  void set_now(wall_clock::LocalTime now);
  wall_clock::LocalTime now() const;
  std::vector<int> waits() const;  // seconds waited between search tries, in order

  Store& store() { return *store_; }
  fs::path home() const { return home_.path(); }
  fs::path my() const { return home_.path() / "My Veltrada"; }
  // Writes a raw pull of a trade and state dated `pulled`.
  void put_pull(const std::string& trade, const std::string& code, const std::string& pulled,
                const Json& places);
  void store_google_key(const std::string& key);
  // Every file under the home folder, read whole (name → text).
  std::vector<std::pair<fs::path, std::string>> all_files() const;

  test::TempDir home_{"vt-reviews"};
  test::FakePlaces google_;

 private:
  struct Clock {
    mutable std::mutex lock;
    wall_clock::LocalTime now = wall_clock::make_time(2025, 3, 14, 9, 30, 0);
    std::vector<int> waits;
  };
  std::shared_ptr<Clock> clock_ = std::make_shared<Clock>();
  std::shared_ptr<Store> store_;
};

}  // namespace vt::reviews
