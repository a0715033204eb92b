#pragma once

#include <string>

namespace modemcheck {

// A number as messages show it: a sign character (a space for zero and positive values, "-" for
// negative ones) and the decimal digits without leading zeros. 16- and 32-bit values both pass
// through, widened with their sign: 300 -> " 300", 0 -> " 0", -5 -> "-5".
std::string numberText(long value);

}  // namespace modemcheck
