#pragma once
// A fresh workspace home for each test, with data-prep secrets in an in-memory credential store
// (never the real one) that a test can make unusable or fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/json_io.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/store/store_folder.hpp"
#include "support/temp_dir.hpp"

namespace vt::dataprep {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    set_home_folder(home_.path());
    use_secret_backend(backend_);
  }
  ~StoreTest() override {
    use_secret_backend(no_secret_backend());
    set_home_folder({});
  }

  std::filesystem::path store() const { return home_.path() / ".dataprep"; }
  std::string file_text(const std::filesystem::path& relative) const { return test::read_file(store() / relative); }
  Json file_json(const std::filesystem::path& relative) const {
    auto parsed = json_io::parse(file_text(relative));
    if (!parsed) throw std::runtime_error("not JSON: " + relative.string());
    return *parsed;
  }
  // The fallback file's map, or an empty object when there is none.
  Json fallback() const {
    std::error_code ec;
    if (!std::filesystem::exists(store() / "secrets.json", ec)) return Json::object();
    return file_json("secrets.json");
  }

  test::TempDir home_{"vt-dataprep-store"};
  std::shared_ptr<MemorySecretBackend> backend_ = std::make_shared<MemorySecretBackend>();
};

inline Json json_of(const std::string& text) {
  auto parsed = json_io::parse(text);
  if (!parsed) throw std::invalid_argument("test JSON does not parse: " + text);
  return *parsed;
}

}  // namespace vt::dataprep
