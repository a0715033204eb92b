#include "console/terminal/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "process/run_end.h"
#include "process/termination_signals.h"

namespace modemcheck {

namespace {

// Writes until every byte is out or an error comes; `whenFull` decides what a descriptor without
// room means: -1 to try again, or the status to end with.
template <typename WhenFull>
int writeUntilDone(int fd, std::string_view& bytes, WhenFull whenFull) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (int status = whenFull(); status >= 0) return status;
  }
  return 0;
}

}  // namespace

int writeAll(int fd, std::string_view bytes) {
  return writeUntilDone(fd, bytes, [&] {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) == 0) return EAGAIN;
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int failure = writeAll(fd, bytes);
    ::fcntl(fd, F_SETFL, flags);
    return failure;
  });
}

int writeAll(int fd, std::string_view bytes, Clock& clock) {
  return writeUntilDone(fd, bytes, [&] {
    clock.wait(kNoDeadline, WakeSource{.fd = fd, .ready = WakeSource::Ready::write});
    return -1;
  });
}

int writeBeforeTheEnd(int fd, std::string_view bytes, Clock& clock, double patience) noexcept {
  const double giveUp = clock.monotonicNow() + patience;
  return writeUntilDone(fd, bytes, [&] {
    if (TerminationSignals::pending() != 0 || clock.monotonicNow() >= giveUp) return EAGAIN;
    try {
      clock.wait(giveUp, WakeSource{.fd = fd, .ready = WakeSource::Ready::write});
    } catch (const RunEnd&) {
      return EAGAIN;  // a termination signal came meanwhile: the end is not kept waiting
    } catch (...) {
      return EAGAIN;
    }
    return -1;
  });
}

int ownOutputDescriptor(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return -1;
  if (!S_ISFIFO(info.st_mode) && !(S_ISCHR(info.st_mode) && ::isatty(fd))) return -1;
  // A name of the open file itself: the same pipe or terminal, not whatever a path names now.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace modemcheck
