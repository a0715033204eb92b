#include "clock/real_clock.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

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

RealClock::~RealClock() {
  if (timer_ >= 0) ::close(timer_);
}

bool RealClock::armTimer(double deadline) {
  if (timer_ == -1) {
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // Without one (out of descriptors), the waits take a timeout instead.
    if (timer_ < 0) timer_ = -2;
  }
  if (timer_ < 0) return false;
  itimerspec at{};
  at.it_value.tv_sec = static_cast<time_t>(deadline);
  at.it_value.tv_nsec =
      static_cast<long>(std::ceil((deadline - static_cast<double>(at.it_value.tv_sec)) * 1e9));
  if (at.it_value.tv_nsec >= 1000000000L) {
    at.it_value.tv_sec += 1;
    at.it_value.tv_nsec -= 1000000000L;
  }
  // Setting the timer also clears an expiry the last wait left unread.
  return ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr) == 0;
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

namespace {

// The descriptors of `sources` to poll, on the stack: a wait has a handful (the line, the
// keyboard, a connection both ways), so the path from a byte's arrival back to its reader
// allocates nothing. Room is left for one more, the timer file.
class PollSet {
 public:
  explicit PollSet(std::span<const WakeSource> sources) {
    if (sources.size() + 1 > onStack_.size()) {
      onHeap_.resize(sources.size() + 1);
      polled_ = onHeap_.data();
    }
    for (const WakeSource& source : sources) {
      if (source.fd < 0) continue;
      short events = source.ready == WakeSource::Ready::write ? POLLOUT : POLLIN;
      polled_[count_++] = {source.fd, events, 0};
    }
  }

  void add(int fd) { polled_[count_++] = {fd, POLLIN, 0}; }

  // Sleeps until a descriptor is ready, `timeout` passes (null: no timeout) or a signal lands.
  void sleep(const timespec* timeout) {
    ppoll(polled_, count_, timeout, TerminationSignals::sleepMask());
    // A stop asked for during the sleep happens here, between two steps of the run.
    JobControl::actOnPending();
    endOnTerminationSignal();
  }

 private:
  std::array<pollfd, 9> onStack_{};
  std::vector<pollfd> onHeap_;
  pollfd* polled_ = onStack_.data();
  nfds_t count_ = 0;
};

timespec timeoutOf(double seconds) {
  seconds = std::max(0.0, seconds);
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(seconds);
  timeout.tv_nsec = static_cast<long>((seconds - static_cast<double>(timeout.tv_sec)) * 1e9);
  return timeout;
}

}  // namespace

void RealClock::wait(double deadline, std::span<const WakeSource> sources) {
  endOnTerminationSignal();
  deadline = earliestWake(deadline, sources);
  PollSet polled(sources);
  if (!std::isfinite(deadline)) return polled.sleep(nullptr);
  double left = deadline - monotonicNow();
  // The kernel lets a poll timeout run late by 0.1 % of its length (about 1 ms on a pause).
  // Waking a little early instead lets the caller's next, short wait land on time: from a short
  // sleep the machine wakes quicker than from a long one, so this keeps pauses to a tenth of a
  // millisecond where one exact sleep ends a little later.
  if (left > 0.05) left -= left / 500.0;
  const timespec timeout = timeoutOf(left);
  polled.sleep(&timeout);
}

void RealClock::waitOnTheWayOut(double deadline) {
  // The termination signals stay blocked (no mask given): neither a pending one nor a new one
  // ends this sleep, and none is lost; a stop is taken after it, as after any sleep.
  for (double left = deadline - monotonicNow(); left > 0; left = deadline - monotonicNow()) {
    const timespec timeout = timeoutOf(left);
    ppoll(nullptr, 0, &timeout, nullptr);
  }
}

// A timer file wakes at its deadline with no slack: one sleep, never early, late by the wake-up
// alone, where a timeout would wake early to be topped up. A probe pass has one such wait (its
// idle second) beside two pauses, and a wake-up costs some 30 to 50 us of CPU.
void RealClock::waitOnce(double deadline, std::span<const WakeSource> sources) {
  endOnTerminationSignal();
  deadline = earliestWake(deadline, sources);
  if (!std::isfinite(deadline) || deadline <= monotonicNow() || !armTimer(deadline))
    return wait(deadline, sources);
  PollSet polled(sources);
  polled.add(timer_);
  polled.sleep(nullptr);
}

}  // namespace modemcheck
