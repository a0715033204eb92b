/*
 * Formats a moment as local time with its UTC offset, the milliseconds cut and not rounded.
 */
#include "report/iso_time.h"

#include <cstdio>
#include <cstdlib>

namespace modemcheck {

std::string isoLocalTime(const timespec& moment) {
  std::tm local{};
  localtime_r(&moment.tv_sec, &local);
  const long offset = local.tm_gmtoff;  // seconds east of UTC
  // The sign is printed apart: an offset of -12600 seconds gives 210 minutes, shown as -03:30.
  const long minutes = std::labs(offset) / 60;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, moment.tv_nsec / 1000000, offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

}  // namespace modemcheck
