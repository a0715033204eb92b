#include "clock/real_clock.h"

#include <poll.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <vector>

#include "process/job_control.h"
#include "process/run_end.h"
#include "process/termination_signals.h"

namespace modemcheck {
namespace {

double secondsOf(const timespec& t) {
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void endOnTerminationSignal() {
  if (int signal = TerminationSignals::pending()) throw RunEnd{128 + signal};
}

}  // namespace

// A poll timeout may run late by its slack: 0.1 % of its length, but never less than the thread's
// timer slack, 50 us by default. The long waits wake early and a short one tops them up; with the
// default slack that short wait alone ends 50 us late, half of what a pause may be off. The
// number of wake-ups stays the same, so the finer slack costs nothing.
RealClock::RealClock() {
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

double RealClock::monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return secondsOf(now);
}

double RealClock::secondsSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return (local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59) + now.tv_nsec / 1e9;
}

timespec RealClock::calendarNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

void RealClock::wait(double deadline, std::span<const WakeSource> sources) {
  endOnTerminationSignal();
  deadline = earliestWake(deadline, sources);
  // A wait has a handful of sources (the line, the keyboard, a connection both ways): on the
  // stack, so that the path from a byte's arrival back to its reader allocates nothing.
  std::array<pollfd, 8> onStack{};
  std::vector<pollfd> onHeap;
  pollfd* polled = onStack.data();
  if (sources.size() > onStack.size()) {
    onHeap.resize(sources.size());
    polled = onHeap.data();
  }
  nfds_t count = 0;
  for (const WakeSource& source : sources) {
    if (source.fd < 0) continue;
    short events = source.ready == WakeSource::Ready::write ? POLLOUT : POLLIN;
    polled[count++] = {source.fd, events, 0};
  }
  timespec timeout{};
  timespec* timeoutOrForever = nullptr;
  if (std::isfinite(deadline)) {
    double left = std::max(0.0, deadline - monotonicNow());
    // The kernel lets a poll timeout run late by 0.1 % of its length (about 1 ms on a pause).
    // Waking a little early instead lets the caller's next, short wait land on time.
    if (left > 0.05) left -= left / 500.0;
    timeout.tv_sec = static_cast<time_t>(left);
    timeout.tv_nsec = static_cast<long>((left - static_cast<double>(timeout.tv_sec)) * 1e9);
    timeoutOrForever = &timeout;
  }
  ppoll(polled, count, timeoutOrForever, TerminationSignals::sleepMask());
  // A stop asked for during the sleep happens here, between two steps of the run.
  JobControl::actOnPending();
  endOnTerminationSignal();
}

}  // namespace modemcheck
