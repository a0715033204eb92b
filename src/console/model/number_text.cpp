#include "console/model/number_text.h"

#include <algorithm>

namespace modemcheck {

std::string numberText(long value) {
  // The magnitude in unsigned arithmetic, so the most negative value has one too.
  unsigned long magnitude = static_cast<unsigned long>(value);
  if (value < 0) magnitude = 0UL - magnitude;
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  digits.push_back(value < 0 ? '-' : ' ');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace modemcheck
