#include "process/emergency_restore.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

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

void emergencyRestore() noexcept {
  if (resetSaved) {
    std::size_t done = 0;
    while (done < resetLength) {
      ssize_t n = ::write(resetFd, resetBytes + done, resetLength - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  if (termiosSaved) ::tcsetattr(termiosFd, TCSAFLUSH, &savedTermios);
}

}  // namespace modemcheck
