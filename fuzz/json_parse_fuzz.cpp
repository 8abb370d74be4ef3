// The strict JSON parser on any bytes; what it accepts must write back to a text that parses to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = velmorant::parse_json(text);
  if (!value) return 0;
  std::string compact = velmorant::to_compact_text(*value);
  auto again = velmorant::parse_json(compact);
  if (!again || velmorant::to_compact_text(*again) != compact) std::abort();
  return 0;
}
