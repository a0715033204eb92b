#pragma once

// Replies written on a pseudo-terminal's master at random moments and timed to the reader's
// return: the recognition measures over a pty and through ser2net share it, so that both rows
// time the same thing.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "measures.h"

namespace modemcheck::bench {

inline constexpr int kReplies = 300;
// Each reply comes this long after the reader has been asked to read, uniformly spread, so that
// replies land at every phase of the reader's hundredth-second clock.
inline constexpr double kShortestDelay = 0.0005;
inline constexpr double kLongestDelay = 0.0200;

inline void sleepFor(double seconds) {
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(seconds);
  wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, &wait) == EINTR) {
  }
}

// Times kReplies replies written on `master` at random moments, each read by `readReply` (true
// when it got the reply); the latencies from each write to the reader's return.
template <typename ReadReply>
std::vector<double> timeReplies(int master, int& wrong, ReadReply readReply) {
  std::vector<std::atomic<double>> writtenAt(kReplies);
  std::atomic<int> asked{-1};
  std::thread writer([&] {
    std::mt19937 random(20240517);
    std::uniform_real_distribution<double> delay(kShortestDelay, kLongestDelay);
    for (int i = 0; i < kReplies; ++i) {
      while (asked.load(std::memory_order_acquire) < i) asked.wait(i - 1);
      sleepFor(delay(random));
      std::atomic<double>& at = writtenAt[static_cast<std::size_t>(i)];
      at.store(monotonicSeconds(), std::memory_order_release);
      if (::write(master, "OK\r\n", 4) != 4) at.store(-1.0, std::memory_order_release);
    }
  });
  std::vector<double> latencies;
  for (int i = 0; i < kReplies; ++i) {
    asked.store(i, std::memory_order_release);
    asked.notify_one();
    const bool got = readReply();
    const double returnedAt = monotonicSeconds();
    double at = writtenAt[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
    if (!got || at <= 0.0) {
      ++wrong;
      continue;
    }
    latencies.push_back(returnedAt - at);
  }
  writer.join();
  return latencies;
}

}  // namespace modemcheck::bench
