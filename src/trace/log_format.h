#pragma once

#include <string_view>

namespace modemcheck {

// The version of the log's layout, written in its first line; a reader refuses other versions.
// Format 2 adds the run each line belongs to, so that runs sharing a file can be told apart;
// format 1 logs still read.
inline constexpr int kLogFormat = 2;
inline constexpr int kOldestLogFormat = 1;
// The word after a line's time that names its run: "run=" and hexadecimal digits.
inline constexpr std::string_view kRunTagPrefix = "run=";

}  // namespace modemcheck
