#pragma once

// Small text files of the system (/proc, /sys, /proc/locks) read with plain system calls. No
// stream is ever made: the first stream of a process sets up the C++ locales, which costs a
// run without a modem about a sixth of its memory.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace modemcheck {

// Calls `line` with each line of the file, without its line end, until it returns false or the
// file ends; false when the file cannot be opened. A line longer than `longestLine` bytes is
// passed cut to that length.
bool forEachLine(const std::string& path, const std::function<bool(std::string_view)>& line,
                 std::size_t longestLine = 64 * 1024);

// The first line of the file without its line end; empty when it cannot be read.
std::string firstLineOf(const std::string& path);

// The words of a text, split at spaces, tabs and line ends.
std::vector<std::string_view> wordsOf(std::string_view text);

}  // namespace modemcheck
