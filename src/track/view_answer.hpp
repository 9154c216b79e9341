#pragma once
// What a tracking view answers: an HTTP status and a JSON object, passed on unchanged by the
// tracking routes.
#include "common/json.hpp"

namespace vt::track {

struct ViewAnswer {
  int status = 200;
  Json body;
};

}  // namespace vt::track
