/*
 * Formats a u128 as decimal by collecting digits least significant first, then reversing them.
 */
#include "support/int128.hpp"

#include <algorithm>

namespace velmorant {

std::string u128_to_decimal(u128 value) {
  std::string digits;
  // A do-while, so zero still yields "0".
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace velmorant
