#pragma once

#include <cstddef>

namespace modemcheck {

// The fit rule of a print: a text longer than the room left on the line (W - column + 1, and
// none past the line end) starts on a new line, unless the line is still empty; a text longer
// than the whole width then runs on from column 1.
inline bool startsOnNewLine(std::size_t textLength, std::size_t column, std::size_t width) {
  const std::size_t room = column <= width ? width - column + 1 : 0;
  return textLength > room && column != 1;
}

}  // namespace modemcheck
