#include "trace/replay_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace modemcheck {

std::variant<int, std::string> openReplayFile(const std::string& path) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0) return std::string(std::strerror(errno));
  const bool link = S_ISLNK(seen.st_mode);
  if (link && ::stat(path.c_str(), &seen) != 0) return std::string(std::strerror(errno));
  if (!S_ISREG(seen.st_mode)) return std::string("not a regular file");
  // What was looked at may be replaced before the open: O_NOFOLLOW keeps a link put in place of
  // a file from being followed, O_NONBLOCK keeps a FIFO from stalling the open, and the same
  // file must be found after it.
  int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (link ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::string(errno == ELOOP ? "not a regular file" : std::strerror(errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != seen.st_ino ||
      opened.st_dev != seen.st_dev) {
    ::close(fd);
    return std::string("not a regular file");
  }
  return fd;
}

}  // namespace modemcheck
