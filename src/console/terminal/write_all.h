#pragma once

#include <string_view>

namespace modemcheck {

// Writes all of `bytes` to `fd`; returns 0, or the errno of the write that failed. A descriptor
// left non-blocking by someone else is written in blocking mode for the moment, so no output is
// lost and nothing spins.
int writeAll(int fd, std::string_view bytes);

}  // namespace modemcheck
