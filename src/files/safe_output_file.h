#pragma once

#include <sys/types.h>

#include <string>
#include <variant>

namespace modemcheck {

// files/: opening the files a run writes, named on its command line. A program that often runs
// as root must not be made to write where another user points it: a symbolic link that someone
// else planted in a directory they may write (a shared log directory, /tmp) is not followed.

// Why a file could not be opened, in words for the user. `plantedLink` tells a refused link from
// every other reason (a missing directory, a device node, no permission).
struct OutputFileRefusal {
  std::string reason;
  bool plantedLink = false;
};

// Whether a symbolic link may be followed by this process: it belongs to us or to root, or
// nobody but us and root may write the directory it is in (owned by one of the two, no write
// permission for its group or others). Stricter than the kernel's rule for sticky directories,
// which lets a group-writable directory's members plant links for each other.
bool linkMayBeFollowed(uid_t linkOwner, uid_t directoryOwner, mode_t directoryMode, uid_t self);

// Opens `path` for appending, creating it (0666 less the umask) when nothing is there. The last
// component is looked at before it is opened and is opened without following links; a link is
// followed, hop by hop, only where linkMayBeFollowed() allows it. Only a regular file is taken:
// opening a device node could act on hardware (a serial port raises DTR when opened), and a FIFO
// with no reader would stall the run. Gives the descriptor (close-on-exec; open for reading too
// where the file's permissions allow it) or why not.
std::variant<int, OutputFileRefusal> openAppendOutputFile(const std::string& path);

}  // namespace modemcheck
