#pragma once

#include <string>
#include <string_view>

namespace modemcheck {

// Command-line text as it may be shown on a terminal: printable ASCII as it is, every other byte
// as \xHH, so no escape sequence or broken character given as an argument reaches the screen.
std::string shownText(std::string_view text);

}  // namespace modemcheck
