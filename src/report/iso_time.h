#pragma once

#include <ctime>
#include <string>

namespace modemcheck {

// The moment as local time in ISO 8601 with milliseconds and the offset from UTC, for example
// 2026-12-22T20:15:03.120+01:00.
std::string isoLocalTime(const timespec& moment);

}  // namespace modemcheck
