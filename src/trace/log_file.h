#pragma once

#include <string>
#include <variant>

#include "files/safe_output_file.h"

namespace modemcheck {

// Opens the log file for appending, the safe way (files/safe_output_file.h), creating it when it
// does not exist: a run adds itself after the runs before it, and the reader takes the last one.
// A file that ends inside a line gets its line end first. Gives the descriptor, or why the file
// cannot be used.
std::variant<int, OutputFileRefusal> openLogFile(const std::string& path);

}  // namespace modemcheck
