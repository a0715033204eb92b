#include "files/detached_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "clock/held_wait.h"
#include "files/child_descriptors.h"

namespace modemcheck {
namespace {

// What the child says on its pipe: one byte per write that made progress, then the end.
constexpr char kProgress = 'w';
constexpr char kEnd = 'e';

void say(int pipe, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(pipe, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
}

// The child's whole life; only calls that are safe after fork() in a process with threads.
[[noreturn]] void writeAsChild(int fd, std::string_view text, DetachedWriteWay way, int pipe) {
  closeDescriptorsBut({fd, pipe});
  // A stop meant for the run's job must not leave the run waiting for a child that nobody
  // continues; a terminal written through takes the text also from the background.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) ::sigaction(signal, &ignore, nullptr);
  int error = 0;
  if (way.fromStart && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)) error = errno;
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0 && error == 0) {
    const ssize_t done = ::write(fd, at, left);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == EAGAIN) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0 && (flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        continue;
    }
    if (done <= 0) {
      error = done < 0 ? errno : EIO;
      break;
    }
    at += done;
    left -= static_cast<std::size_t>(done);
    say(pipe, &kProgress, 1);
  }
  if (error == 0 && way.sync && ::fsync(fd) != 0) error = errno;
  char end[1 + sizeof error];
  end[0] = kEnd;
  __builtin_memcpy(end + 1, &error, sizeof error);
  say(pipe, end, sizeof end);
  ::_exit(0);
}

}  // namespace

DetachedWrite writeDetached(int fd, std::string_view text, DetachedWriteWay way, double deadline,
                            double patience) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {DetachedWrite::Ended::failed, errno};
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(pipe[0]);
    ::close(pipe[1]);
    return {DetachedWrite::Ended::failed, error};
  }
  if (child == 0) writeAsChild(fd, text, way, pipe[1]);
  ::close(pipe[1]);

  DetachedWrite result{DetachedWrite::Ended::late, 0};
  double lastProgress = heldWaitNow();
  char heard[1 + sizeof(int)];
  std::size_t endHeard = 0;  // bytes of the end message read so far
  bool ended = false;
  while (!ended) {
    const double until = std::min(deadline, lastProgress + patience);
    if (!waitReadableHeld(pipe[0], until)) {
      result.ended =
          heldWaitNow() >= deadline ? DetachedWrite::Ended::late : DetachedWrite::Ended::stalled;
      break;
    }
    char bytes[64];
    const ssize_t got = ::read(pipe[0], bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The child ended without its last word: killed from outside.
      result = {DetachedWrite::Ended::failed, got < 0 ? errno : EPIPE};
      ended = true;
      break;
    }
    for (ssize_t i = 0; i < got && !ended; ++i) {
      if (endHeard == 0 && bytes[i] == kProgress) {
        lastProgress = heldWaitNow();
        continue;
      }
      heard[endHeard++] = bytes[i];
      if (endHeard == sizeof heard) {
        int error = 0;
        __builtin_memcpy(&error, heard + 1, sizeof error);
        result = error == 0 ? DetachedWrite{DetachedWrite::Ended::written, 0}
                            : DetachedWrite{DetachedWrite::Ended::failed, error};
        ended = true;
      }
    }
  }
  if (ended) {
    // Its pipe ends with the child: reaped then, or (when its last close is slow) left to init
    // once we end.
    char rest[16];
    while (waitReadableHeld(pipe[0], std::min(deadline, heldWaitNow() + 1.0)) &&
           ::read(pipe[0], rest, sizeof rest) > 0) {
    }
  } else {
    ::kill(child, SIGKILL);
  }
  ::close(pipe[0]);
  ::waitpid(child, nullptr, WNOHANG);
  return result;
}

}  // namespace modemcheck
