#pragma once

#include <string>
#include <variant>

namespace modemcheck {

// Opens the log a replay reads. The name is looked at before anything is opened, and only a
// regular file is opened: opening a FIFO would release a writer blocked on it, and opening a
// device node could act on hardware. A link is followed (reading through it writes nothing).
// Gives the descriptor (close-on-exec), or why not in words for the user.
std::variant<int, std::string> openReplayFile(const std::string& path);

}  // namespace modemcheck
