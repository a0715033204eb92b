#pragma once

#include <string_view>

namespace modemcheck {

// The text a character typed on a UTF-8 terminal gives as a key: its code in the PC's code page
// 437, or kNoCodePageCharacter for a character that code page lacks or bytes that are not one
// character. Only the upper half (128..255) counts: the code page's pictures in the control range
// would read as control keys (a smiling face as Ctrl+A).
inline constexpr char kNoCodePageCharacter = '?';

char codePage437Key(std::string_view utf8);

}  // namespace modemcheck
