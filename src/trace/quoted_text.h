#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace modemcheck {

// Bytes as one token of a log line: in double quotes, printable ASCII as it is; CR, LF, tab, the
// quote and the backslash as \r \n \t \" and a doubled backslash; every other byte (controls,
// 8-bit) as \xHH, so a line never holds a raw control
// byte and a program reads back exactly the bytes that were written.
std::string quoteBytes(std::string_view bytes);

// The bytes of a quoted token, `quoted` including its quotes; empty when it is not one that
// quoteBytes could have written.
std::optional<std::string> unquoteBytes(std::string_view quoted);

}  // namespace modemcheck
