#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "trace/recording.h"

namespace modemcheck {

// Why a text is not a log that can be replayed, and where.
struct LogError {
  long line = 0;  // 1-based; the line after the last when the log is cut off
  std::string message;
};

// Reads the run that started last in `text` (a log file is appended to, and runs that share it
// may write at once: each line of format 2 names its run, and only the lines of that run are
// read). Everything the run's records say is checked: a text that is not a log, a log cut off
// before its end, or one with a record that is damaged or out of place gives the error and its
// line. A line that belongs to no run (one a full disk cut off) is skipped with a note.
std::variant<Recording, LogError> readLog(std::string_view text);

// The same for a file, read in pieces: a file of any size, holding no more than its last run. An
// error at line 0 when it cannot be read at all.
std::variant<Recording, LogError> readLogFile(const std::string& path);

// A run larger than this is refused rather than read into memory: a two-minute run writes about
// 100 KiB.
inline constexpr std::size_t kRunSizeLimit = 64u << 20;
// A longer line is damage, not a record.
inline constexpr std::size_t kLogLineLimit = 1u << 16;

}  // namespace modemcheck
