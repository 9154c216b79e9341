#pragma once
// Giving back a large value's memory on a thread of its own. Freeing hundreds of thousands of
// small blocks (the JSON values of fetched rows, say) takes about as long as building them; the
// caller need not wait for it once the value is of no more use.
#include <thread>
#include <type_traits>
#include <utility>

namespace vt {

// Takes `value` and destroys it on a new thread while the caller goes on. The value must own
// everything it holds: nothing it refers to may be freed before it.
template <typename T>
void release_later(T&& value) {
  static_assert(!std::is_lvalue_reference_v<T>, "release_later takes the value itself");
  std::thread([held = std::forward<T>(value)]() mutable { [[maybe_unused]] T gone = std::move(held); }).detach();
}

}  // namespace vt
