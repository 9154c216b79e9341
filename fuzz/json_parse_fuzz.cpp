// The one JSON parse of outside input and the answer encoders behind it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json_io.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = vt::json_io::parse(text);
  if (!value) return 0;
  // Whatever was taken in is answered as JSON that reads back.
  if (!vt::json_io::parse(vt::json_io::encode_answer(*value))) std::abort();
  if (!vt::json_io::parse(vt::json_io::encode_indented(*value))) std::abort();
  return 0;
}
