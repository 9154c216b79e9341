/*
 * Holds the process's one Service behind a lock, made on first use unless configure installed one
 * before, and hands out copies that share its Store.
 */
#include "reviews/reviews_service.hpp"

#include <mutex>
#include <optional>

#include "common/text.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"

namespace vt::reviews {
namespace {

std::mutex installed_lock;
std::optional<Service> installed;

}  // namespace

void configure(const ServiceSetup& setup) {
  std::lock_guard lock(installed_lock);
  installed = Service{std::make_shared<Store>(setup.home, setup.my_folder, setup.now), setup.wait};
}

Service service() {
  std::lock_guard lock(installed_lock);
  if (!installed) {
    const server::Environment& e = server::env();
    installed = Service{std::make_shared<Store>(e.home, e.my_folder)};
  }
  // The copy keeps its Store alive even if configure replaces the installed one meanwhile.
  return *installed;
}

std::string google_key() {
  return text::trim(server::secret_value(server::load_secrets(), server::kGoogleKey));
}

}  // namespace vt::reviews
