#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <variant>

namespace modemcheck {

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

// What an output named on the command line is, once the links this process may follow are
// followed (linkMayBeFollowed()), hop by hop as the kernel would.
struct OutputPlace {
  enum class Kind {
    file,             // a regular file, or nothing yet: written as a file
    characterDevice,  // written through, never replaced (a null device, a terminal)
    fifo,             // written through, never replaced (a reader waiting for the output)
    descriptor,       // one of this process's own descriptors (/dev/stdout, /dev/fd/N)
  };
  Kind kind = Kind::file;
  // The last name reached: the file to append to, the device or FIFO to open.
  std::string reached;
  // For a device or FIFO, what was there when it was looked at; for a file, whether one exists.
  struct stat seen {};
  bool exists = false;
  // For Kind::descriptor: its number (1 standard output, 2 standard error).
  int descriptor = -1;
  // A link was met that is not followed (only with LinkRule::stop); `reached` is that link.
  bool stoppedAtLink = false;
  // The given name or a link on the way lies in /dev or /proc, where no file is ever replaced.
  bool inSystemTree = false;
};

// What to do with a link that another user could have planted.
enum class LinkRule {
  refuse,  // a refusal that names the link and its owner (a file written through the link)
  stop,    // the link is the place (a file replaced by renaming over the link, never through it)
};

// Follows `path` to what it names. Refuses a directory, a socket and a block device there, a
// loop of links, and (with LinkRule::refuse) a link that may not be followed.
std::variant<OutputPlace, OutputFileRefusal> findOutputPlace(const std::string& path,
                                                             LinkRule links);

// Whether `path` names this process's standard output (/dev/stdout, /dev/fd/1, /proc/self/fd/1
// or a link to one of them): such a name means what "-" means.
bool namesStandardOutput(const std::string& path);

// Opens a character device or FIFO that findOutputPlace() found, for writing only, never
// blocking (a FIFO without a reader is ENXIO), never becoming our terminal, close-on-exec, and
// only if it is still the node that was looked at. A dup of an own descriptor for
// Kind::descriptor. The descriptor, or -1 with errno set.
int openWrittenThrough(const OutputPlace& place);

}  // namespace modemcheck
