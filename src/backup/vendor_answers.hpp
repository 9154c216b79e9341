#pragma once
// The fixed answers of the account features that reach the vendor web service.
#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::server::backup {

// 401: the feature needs a signed-in account.
inline Answer signed_out_answer() {
  return Answer::of(401, {{"error", "signed_out"},
                          {"message", "Sign in to Veltrada first (Sign in, bottom left)."}});
}

inline Json offline_answer() {
  return {{"error", "offline"},
          {"message", "Could not reach Veltrada. Check your internet and try again."}};
}

}  // namespace vt::server::backup
