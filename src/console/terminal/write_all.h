#pragma once

#include <string_view>

#include "clock/clock.h"

namespace modemcheck {

// Writes all of `bytes` to `fd`; returns 0, or the errno of the write that failed. A descriptor
// left non-blocking by someone else is written in blocking mode for the moment, so no output is
// lost and nothing spins.
int writeAll(int fd, std::string_view bytes);

// The same for a non-blocking descriptor of the run's own (ownOutputDescriptor): while there is
// no room, it waits through `clock`, so a termination signal ends the run there as anywhere else
// instead of the program sitting in write() for as long as nobody reads.
int writeAll(int fd, std::string_view bytes, Clock& clock);

// For the last words of a run (the terminal's reset): waits for room through `clock` at most
// `patience` seconds all told, and not at all once a termination signal has come. Never throws.
int writeBeforeTheEnd(int fd, std::string_view bytes, Clock& clock, double patience) noexcept;

// A descriptor of the run's own on the same pipe, FIFO or terminal as `fd`, opened anew with
// O_NONBLOCK, so the flag changes nothing for the other users of `fd`; -1 when `fd` is something
// else (a file never keeps a write waiting) or cannot be opened anew. The caller closes it.
int ownOutputDescriptor(int fd);

}  // namespace modemcheck
