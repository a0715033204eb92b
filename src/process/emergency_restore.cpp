#include "process/emergency_restore.h"

#include <limits.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>

namespace modemcheck {
namespace {

// Plain globals: a signal handler may read them at any moment, so they are written before the
// matching flag is raised and never resized.
volatile sig_atomic_t termiosSaved = 0;
int termiosFd = -1;
termios savedTermios{};

volatile sig_atomic_t resetSaved = 0;
int resetFd = -1;
char resetBytes[256];
std::size_t resetLength = 0;

volatile sig_atomic_t deviceSaved = 0;
int deviceFd = -1;
termios deviceTermios{};

struct FileRemoval {
  volatile sig_atomic_t armed = 0;
  char path[PATH_MAX];
};
FileRemoval removals[4];

}  // namespace

void registerTermiosRestore(int fd, const termios& original) {
  termiosSaved = 0;
  termiosFd = fd;
  savedTermios = original;
  termiosSaved = 1;
}

void forgetTermiosRestore() {
  termiosSaved = 0;
}

void registerResetBytes(int fd, const char* bytes, std::size_t length) {
  resetSaved = 0;
  resetFd = fd;
  resetLength = std::min(length, sizeof resetBytes - 1);
  std::memcpy(resetBytes, bytes, resetLength);
  resetSaved = 1;
}

void forgetResetBytes() {
  resetSaved = 0;
}

void registerDeviceRestore(int fd, const termios& original) {
  deviceSaved = 0;
  deviceFd = fd;
  deviceTermios = original;
  deviceSaved = 1;
}

void forgetDeviceRestore() {
  deviceSaved = 0;
}

int registerFileRemoval(const char* path) {
  std::size_t length = std::strlen(path);
  if (length >= sizeof removals[0].path) return -1;
  for (std::size_t slot = 0; slot < std::size(removals); ++slot) {
    if (removals[slot].armed) continue;
    std::memcpy(removals[slot].path, path, length + 1);
    removals[slot].armed = 1;
    return static_cast<int>(slot);
  }
  return -1;
}

void forgetFileRemoval(int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < std::size(removals)) removals[slot].armed = 0;
}

void emergencyRestore() noexcept {
  for (FileRemoval& removal : removals) {
    if (removal.armed) ::unlink(removal.path);
  }
  if (resetSaved) {
    std::size_t done = 0;
    while (done < resetLength) {
      ssize_t n = ::write(resetFd, resetBytes + done, resetLength - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  if (termiosSaved) ::tcsetattr(termiosFd, TCSAFLUSH, &savedTermios);
  if (deviceSaved) {
    int dtr = TIOCM_DTR;
    ::ioctl(deviceFd, TIOCMBIC, &dtr);  // a device without modem lines answers ENOTTY
    ::tcflush(deviceFd, TCOFLUSH);      // so the restore does not wait for output to drain
    ::tcsetattr(deviceFd, TCSANOW, &deviceTermios);
    // The run made the device exclusive when it opened it (one that was exclusive already is
    // never used). A pty's exclusive mode outlives the process, and every user but root would
    // then find the device busy until the other end closes it.
    ::ioctl(deviceFd, TIOCNXCL);
  }
}

}  // namespace modemcheck
