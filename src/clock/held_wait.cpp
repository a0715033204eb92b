#include "clock/held_wait.h"

#include <poll.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace modemcheck {

double heldWaitNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

bool waitReadableHeld(int fd, double deadline) {
  for (;;) {
    pollfd polled{fd, POLLIN, 0};
    int timeout = -1;
    if (std::isfinite(deadline)) {
      const double left = deadline - heldWaitNow();
      if (left <= 0) timeout = 0;
      // Rounded up, so that the wait never ends before its deadline.
      else
        timeout = static_cast<int>(std::ceil(left * 1000.0));
    }
    // poll() with the signal mask as it is: termination signals stay held.
    const int ready = ::poll(&polled, 1, timeout);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0 && heldWaitNow() >= deadline) return false;
  }
}

}  // namespace modemcheck
