#include "trace/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace modemcheck {

std::variant<int, std::string> openLogFile(const std::string& path) {
  if (path.empty()) return std::string("no file name given");
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return std::string(S_ISDIR(info.st_mode) ? "a directory" : "not a regular file");
  }
  // O_NONBLOCK and O_NOCTTY keep a node that replaced the file since the stat from stalling the
  // open or becoming our terminal; the check after the open refuses it all the same.
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return std::string(std::strerror(errno));
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::string("not a regular file");
  }
  return fd;
}

}  // namespace modemcheck
