/*
 * Puts the steps of a flow in run order by repeatedly taking a step whose dependencies have all
 * been taken. Ids and dependencies are checked first, because the later passes look ids up without
 * a test. A step that never becomes ready is part of a loop or waits behind one, and makes the
 * call throw.
 */
#include "dataprep/engine/dag.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <stdexcept>

#include "dataprep/engine/flow.hpp"

namespace vt::dataprep {

std::vector<std::string> order(const std::vector<const Json*>& activities) {
  std::vector<std::string> ids;
  std::vector<std::vector<std::string>> dependencies;
  std::map<std::string, std::size_t> index;
  for (const Json* activity : activities) {
    const std::string id = step_id(*activity);
    if (id.empty()) throw std::runtime_error("Every step needs an id.");
    if (!index.emplace(id, ids.size()).second) {
      throw std::runtime_error("Step " + id + " appears more than once in this flow.");
    }
    ids.push_back(id);
    dependencies.push_back(step_dependencies(*activity));
  }

  // Must come before the counting below: index[dependency] on an unknown name would insert it with
  // position 0 and tie the step to the wrong one.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (const auto& dependency : dependencies[i]) {
      if (index.count(dependency) == 0) {
        throw std::runtime_error("Step " + ids[i] + " depends on " + dependency + ", which is not in this flow.");
      }
    }
  }

  std::vector<std::size_t> in_degree(ids.size(), 0);
  std::vector<std::vector<std::string>> dependents(ids.size());
  // With the dependencies a, a the count is 2 and the step is listed twice under a, so taking a
  // lowers it to 0.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    in_degree[i] = dependencies[i].size();  // a repeated entry counts each time
    for (const auto& dependency : dependencies[i]) dependents[index[dependency]].push_back(ids[i]);
  }
  for (auto& list : dependents) std::sort(list.begin(), list.end());

  // std::greater puts the smallest id on top.
  std::priority_queue<std::string, std::vector<std::string>, std::greater<>> ready;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (in_degree[i] == 0) ready.push(ids[i]);
  }
  std::vector<std::string> result;
  while (!ready.empty()) {
    const std::string id = ready.top();
    ready.pop();
    result.push_back(id);
    for (const auto& dependent : dependents[index[id]]) {
      if (--in_degree[index[dependent]] == 0) ready.push(dependent);
    }
  }

  // If a and b need each other and c needs b, none of them reaches 0 and the message names a, b
  // and c.
  if (result.size() < ids.size()) {
    std::string missing;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (std::find(result.begin(), result.end(), ids[i]) != result.end()) continue;
      if (!missing.empty()) missing += ", ";
      missing += ids[i];
    }
    throw std::runtime_error("These steps depend on each other in a loop: " + missing);
  }
  return result;
}

}  // namespace vt::dataprep
