/*
 * Builds the surroundings the reviews tests run in and the sample objects they feed to the fake.
 * SetUp first replaces the paths and the Places address in the environment, then configures the
 * service with a clock and a wait of its own, and last takes the store from it. The time and the
 * recorded waits share one Clock, which is read and written under its lock.
 */
#include "reviews/reviews_fixture.hpp"

#include "common/json_io.hpp"
#include "reviews/reviews_service.hpp"
#include "reviews/reviews_tables.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"

namespace vt::reviews {

Json review(double stars, const std::string& text, const std::string& posted) {
  Json r = {{"rating", stars},
            {"text", {{"text", text}, {"languageCode", "en"}}},
            {"relativePublishTimeDescription", posted}};
  // A whole number of stars is stored as an integer, so 5.0 becomes 5 while 4.5 stays a fraction.
  if (stars == static_cast<int>(stars)) r["rating"] = static_cast<int>(stars);
  return r;
}

Json place(const std::string& id, const std::string& name, double rating, const std::string& website,
           Json reviews, const std::string& city) {
  // The street number stands ahead of the locality, so code that wants the city has to choose the
  // component by its types and not by its position.
  Json p = {{"id", id},
            {"displayName", {{"text", name}, {"languageCode", "en"}}},
            {"rating", rating},
            {"userRatingCount", 40},
            {"googleMapsUri", "https://maps.google.com/?cid=" + id},
            {"addressComponents",
             Json::array({{{"longText", "12"}, {"types", {"street_number"}}},
                          {{"longText", city}, {"types", {"locality", "political"}}}})},
            {"reviews", std::move(reviews)}};
  // Without a website the key is left out altogether, not stored as an empty string.
  if (!website.empty()) p["websiteUri"] = website;
  return p;
}

void ReviewsTest::SetUp() {
  server::Environment e = server::read_environment();
  e.home = home_.path();
  e.config = home_.path() / "config.json";
  e.secrets = home_.path() / "secrets.json";
  e.my_folder = home_.path() / "My Veltrada";
  e.places = google_.base_url();
  server::initialise(std::move(e));
  fs::create_directories(my());

  // The two lambdas hold the Clock by shared pointer and not through this, so it stays alive for
  // as long as the service keeps them.
  auto clock = clock_;
  ServiceSetup setup{home_.path(), my(), [clock] {
                       std::lock_guard lock(clock->lock);
                       return clock->now;
                     },
                     [clock](std::chrono::seconds s) {
                       std::lock_guard lock(clock->lock);
                       clock->waits.push_back(static_cast<int>(s.count()));
                     }};
  configure(setup);
  // store() dereferences this pointer, so a derived SetUp has to call this one before it uses the
  // store.
  store_ = service().store;
}

void ReviewsTest::set_now(wall_clock::LocalTime now) {
  std::lock_guard lock(clock_->lock);
  clock_->now = now;
}

wall_clock::LocalTime ReviewsTest::now() const {
  std::lock_guard lock(clock_->lock);
  return clock_->now;
}

std::vector<int> ReviewsTest::waits() const {
  std::lock_guard lock(clock_->lock);
  return clock_->waits;
}

// Writes the file directly and not through the store, so that pulled can be an old date or no date
// at all. The trade goes in twice, as slug and as label.
void ReviewsTest::put_pull(const std::string& trade, const std::string& code, const std::string& pulled,
                           const Json& places) {
  test::write_file(store().raw_path(trade, code),
                   json_io::encode_answer({{"trade", slug(trade)}, {"trade_label", trade}, {"state", code},
                                           {"city", "Somewhere"}, {"pulled", pulled}, {"places", places}}));
}

void ReviewsTest::store_google_key(const std::string& key) {
  server::update_secrets([&](Json& s) { s[server::kGoogleKey] = key; });
}

// Entries that are not regular files are skipped. The order is that of the directory walk, which
// is unspecified.
std::vector<std::pair<fs::path, std::string>> ReviewsTest::all_files() const {
  std::vector<std::pair<fs::path, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(home_.path()))
    if (entry.is_regular_file()) files.emplace_back(entry.path(), test::read_file(entry.path()));
  return files;
}

}  // namespace vt::reviews
