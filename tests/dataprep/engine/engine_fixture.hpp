#pragma once
// Runs flows on a real engine in a temporary work folder and compares results without their
// timings.
#include <gtest/gtest.h>

#include <string>

#include "common/json_io.hpp"
#include "dataprep/engine/engine.hpp"
#include "dataprep/engine/engine.hpp"
#include "support/temp_dir.hpp"

namespace vt::dataprep {

// The run result without `started` and the `ms` of the run and of every step.
inline Json without_timings(Json result) {
  result.erase("started");
  result.erase("ms");
  if (result.contains("steps")) {
    for (auto& [id, info] : result["steps"].items()) info.erase("ms");
  }
  return result;
}

inline Json parse_json(const std::string& text) {
  auto parsed = json_io::parse(text);
  if (!parsed) throw std::invalid_argument("test JSON does not parse: " + text);
  return *parsed;
}

class EngineTest : public ::testing::Test {
 protected:
  explicit EngineTest(EngineParts parts = {}) : engine_(work_.path() / "work", std::move(parts)) {}

  Json run(const std::string& flow, const RunOptions& options = {}) {
    return without_timings(run_flow_json(engine_, flow, options));
  }
  // The info of one step of a run.
  Json step(const std::string& flow, const std::string& id, const RunOptions& options = {}) {
    return run(flow, options)["steps"][id];
  }

  test::TempDir work_{"vt-dataprep"};
  Engine engine_;
};

}  // namespace vt::dataprep
