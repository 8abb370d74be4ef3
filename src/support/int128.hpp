#pragma once

#include <string>

namespace velmorant {

// Millisecond time stamps are unsigned 128-bit numbers; GCC's built-in type serves.
__extension__ using u128 = unsigned __int128;

std::string u128_to_decimal(u128 value);

}  // namespace velmorant
