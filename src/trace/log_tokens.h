#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemcheck {

// One word of a log line: a bare word, or the bytes of a quoted one.
struct LogToken {
  std::string text;
  bool quoted = false;
};

// The words of a line, split at spaces; a quoted word may hold spaces. Empty, with `error` set,
// when a quoted word is not closed or not one the log writes.
std::optional<std::vector<LogToken>> splitLogLine(std::string_view line, std::string& error);

}  // namespace modemcheck
