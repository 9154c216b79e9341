#pragma once
// The reviews feature of this process: its store and how its runs wait between tries. Made
// from the environment on first use; tests install their own. Safe from any thread.
#include <filesystem>
#include <memory>

#include "reviews/places_client.hpp"
#include "reviews/reviews_store.hpp"

namespace vt::reviews {

struct Service {
  std::shared_ptr<Store> store;
  places::Wait wait = places::sleep_wait;
};

struct ServiceSetup {
  std::filesystem::path home;
  std::filesystem::path my_folder;
  Store::Clock now = wall_clock::local_now;
  places::Wait wait = places::sleep_wait;
};

// Installs the feature's store and waits (replacing any earlier ones).
void configure(const ServiceSetup& setup);
// The installed feature, made over the environment's home and My folder when none is.
Service service();

// The stored Google key, trimmed; "" when none.
std::string google_key();

}  // namespace vt::reviews
