#pragma once
// A temporary home folder with its My folder and a database to read files into.
#include <gtest/gtest.h>

#include <string>

#include "common/json_io.hpp"
#include "dataprep/engine/duck.hpp"
#include "dataprep/store/store_folder.hpp"
#include "support/temp_dir.hpp"

namespace vt::dataprep {

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() : database_(duck::Database::open_in_memory({})), connection_(database_) {
    set_home_folder(home_.path());
  }
  ~FilesTest() override { set_home_folder({}); }

  std::filesystem::path home() const { return home_.path(); }
  std::filesystem::path my_folder() const { return home_.path() / "My Veltrada"; }
  // Where a run keeps the copies of records it loads.
  const std::filesystem::path& run_folder() const { return run_folder_.path(); }
  duck::Connection& connection() { return connection_; }

  Json rows(const std::string& table) {
    Json list = Json::array();
    for (auto& row : connection_.query("SELECT * FROM " + table).fetch_objects()) list.push_back(std::move(row));
    return list;
  }
  static Json json(const std::string& text) {
    auto parsed = json_io::parse(text);
    if (!parsed) throw std::invalid_argument("test JSON does not parse: " + text);
    return *parsed;
  }

 private:
  test::TempDir home_{"vt-files"};
  test::TempDir run_folder_{"vt-run"};
  duck::Database database_;
  duck::Connection connection_;
};

}  // namespace vt::dataprep
