#pragma once

#include <string>
#include <variant>

namespace modemcheck {

// Opens the log file for appending, creating it (mode 0666 less the umask) when it does not
// exist: a run adds itself after the runs before it, and the reader takes the last one. Only a
// regular file is taken: opening a device node could itself act on hardware (a serial port
// raises DTR when opened), and a FIFO with no reader would stall the run. Gives the descriptor,
// or why the file cannot be used, in words for the user.
std::variant<int, std::string> openLogFile(const std::string& path);

}  // namespace modemcheck
