#pragma once

#include "clock/clock.h"

namespace mc {

// The machine's clocks; waits sleep in ppoll() and end the run when a termination signal lands.
class RealClock : public Clock {
 public:
  double monotonicNow() override;
  double secondsSinceMidnight() override;
  void waitUntil(double deadline, std::span<const int> readFds) override;
  void waitWritable(double deadline, int fd) override;

 private:
  void sleep(double deadline, std::span<const int> fds, short events);
};

}  // namespace mc
