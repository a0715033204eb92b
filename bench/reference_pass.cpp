// The reference probe: the smallest pass that is still correct and keeps every guard the
// program's pass keeps, written out as plain system calls. Per pass: the screen's line written;
// the device opened non-blocking without becoming our terminal; fstat (the device and inode seen
// at the port's first pass); TIOCGEXCL (another's exclusive mode refuses the port) and flock
// before any setting; our exclusive mode; one TCSETS (the settings read at the port's first
// pass) and TCIFLUSH; DTR up; "AT" and CR; the idle second as one timer file and one ppoll; one
// read; DTR down; the restoring TCSETS; TIOCNXCL; close; the attempt line written. The lock
// file is made at a port's first pass and removed after its last. The pauses follow the
// program's rule, each woken early and topped up as the program's clock does.

#include "reference_pass.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace modemcheck::bench {
namespace {

constexpr double kTick = 2048.0 / 1193180.0;
constexpr int kTicksPerPause = 495 + 33;

double now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

timespec timespecOf(double seconds) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// The settle pause: returns at once while the tone clock is stopped, else one tick before the
// previous tones end; a long sleep wakes 0.2 % early and a short one finishes it.
struct Pauses {
  bool started = false;
  double tonesEnd = 0.0;

  void pause() {
    double t = now(CLOCK_MONOTONIC);
    if (!started || t >= tonesEnd) {
      started = true;
      tonesEnd = t + (1 + kTicksPerPause) * kTick;
      return;
    }
    const double released = tonesEnd - kTick;
    while ((t = now(CLOCK_MONOTONIC)) < released) {
      double left = released - t;
      if (left > 0.05) left -= left / 500.0;
      const timespec timeout = timespecOf(left);
      ::ppoll(nullptr, 0, &timeout, nullptr);
    }
    tonesEnd += kTicksPerPause * kTick;
  }
};

bool writeText(int fd, const char* text) {
  const std::size_t size = std::strlen(text);
  return ::write(fd, text, size) == static_cast<ssize_t>(size);
}

}  // namespace

bool runReferenceProbe(const std::array<std::string, 4>& devices, const std::string& lockDirectory,
                       int output) {
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer < 0) return false;
  constexpr speed_t kSpeeds[] = {B300, B1200, B2400, B9600};
  constexpr int kBauds[] = {300, 1200, 2400, 9600};
  Pauses pauses;
  bool ok = true;
  for (int port = 0; port < 4 && ok; ++port) {
    const std::string& device = devices[static_cast<std::size_t>(port)];
    const char* name = std::strrchr(device.c_str(), '/');
    std::string lock = lockDirectory + "/LCK.." + (name != nullptr ? name + 1 : device.c_str());
    struct stat first {};
    termios saved{};
    for (int pass = 0; pass < 4 && ok; ++pass) {
      char line[128];
      std::snprintf(line, sizeof line, "Initialize MODEM on COM %d: at  %d Baud\r\n", port + 1,
                    kBauds[pass]);
      ok = writeText(output, line);
      if (pass == 0) {
        int lockFd =
            ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (lockFd < 0) return false;
        char pid[16];
        std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
        ok = writeText(lockFd, pid) && ok;
        ::close(lockFd);
      }
      int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return false;
      struct stat opened {};
      int exclusive = 0;
      ok = ::fstat(fd, &opened) == 0 && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0 &&
           ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ok;
      if (pass == 0) {
        first = opened;
        ok = ::ioctl(fd, TCGETS, &saved) == 0 && ok;
      } else {
        ok = opened.st_dev == first.st_dev && opened.st_ino == first.st_ino && ok;
      }
      termios wanted = saved;
      ::cfmakeraw(&wanted);
      wanted.c_cflag |= CREAD | CLOCAL;
      wanted.c_cc[VMIN] = 0;
      wanted.c_cc[VTIME] = 0;
      ::cfsetispeed(&wanted, kSpeeds[pass]);
      ::cfsetospeed(&wanted, kSpeeds[pass]);
      ok = ::ioctl(fd, TCSETS, &wanted) == 0 && ok;
      ::ioctl(fd, TIOCEXCL);
      ::ioctl(fd, TCFLSH, TCIFLUSH);
      pauses.pause();
      const int dtr = TIOCM_DTR;
      ::ioctl(fd, TIOCMBIS, &dtr);  // a pseudo-terminal has no modem lines and says so
      pauses.pause();
      ok = ::write(fd, "AT\r", 3) == 3 && ok;
      // The idle second ends at the first hundredth of the time of day past one second.
      const double wall = now(CLOCK_REALTIME);
      const double end = (std::floor(wall * 100.0) + 101.0) / 100.0;
      itimerspec at{};
      at.it_value = timespecOf(now(CLOCK_MONOTONIC) + (end - wall));
      ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr);
      pollfd polled[2] = {{fd, POLLIN, 0}, {timer, POLLIN, 0}};
      ::ppoll(polled, 2, nullptr, nullptr);
      char reply[1024];
      ::read(fd, reply, sizeof reply);
      ::ioctl(fd, TIOCMBIC, &dtr);
      pauses.pause();
      ::ioctl(fd, TCSETS, &saved);
      ::ioctl(fd, TIOCNXCL);
      ::close(fd);
      std::snprintf(line, sizeof line,
                    "\r\nAttempt to Initialize MODEM on COM %d: at  %d Baud FAILED !!\r\n\r\n\r\n"
                    "\r\n",
                    port + 1, kBauds[pass]);
      ok = writeText(output, line) && ok;
    }
    ::unlink(lock.c_str());
  }
  ::close(timer);
  return ok;
}

}  // namespace modemcheck::bench
