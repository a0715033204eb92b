#include "console/terminal/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace modemcheck {

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) == 0) return EAGAIN;
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int failure = writeAll(fd, bytes);
    ::fcntl(fd, F_SETFL, flags);
    return failure;
  }
  return 0;
}

}  // namespace modemcheck
