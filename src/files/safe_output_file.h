#pragma once

#include <string>
#include <variant>

#include "files/output_place.h"

namespace modemcheck {

// files/: opening the files a run writes, named on its command line. A program that often runs
// as root must not be made to write where another user points it: a symbolic link that someone
// else planted in a directory they may write (a shared log directory, /tmp) is not followed.

// Opens `path` for appending, creating it (0666 less the umask) when nothing is there. The last
// component is looked at before it is opened and is opened without following links; a link is
// followed, hop by hop, only where linkMayBeFollowed() allows it. A character device or a FIFO
// is opened to be written through (non-blocking: a FIFO without a reader is refused, never
// waited for); one of our own descriptors (/dev/stderr) is written through a copy of it; a
// directory, socket or block device is refused. Gives the descriptor (close-on-exec; for a file,
// open for reading too where its permissions allow it) or why not.
std::variant<int, OutputFileRefusal> openAppendOutputFile(const std::string& path);

}  // namespace modemcheck
