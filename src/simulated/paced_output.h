#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "simulated/modem_profile.h"

namespace modemcheck {

struct TimedByte {
  std::uint8_t byte;
  double at;  // the monotonic moment it has fully crossed the line
};

// Start, stop and eight data bits.
inline double byteSeconds(long baud) {
  return 10.0 / static_cast<double>(baud);
}

// The modem's transmitter: bytes leave one after another at the line speed, and each becomes
// readable on the computer's side at the moment the delivery mode gives it.
class PacedOutput {
 public:
  PacedOutput(Delivery delivery, double oneAtATimeGap) : delivery_(delivery), gap_(oneAtATimeGap) {}

  // Queues `bytes` to leave no earlier than `from`, behind whatever is still being sent.
  void send(std::string_view bytes, double from, long baud);

  // A reply is complete. Only WholeReply cares: its bytes become readable together now.
  void endReply();

  // Moves the bytes that have arrived by `now` into `into`, oldest first.
  std::size_t take(std::span<std::uint8_t> into, double now);

  // When the next byte not yet readable at `now` arrives; kNoDeadline when none is on its way.
  double nextArrival(double now) const;

  // The computer stopped listening: what it has not read is lost. The transmitter stays busy
  // with what it had begun, as a real one would.
  void discard();

 private:
  Delivery delivery_;
  double gap_;
  std::deque<TimedByte> queue_;  // in order of arrival
  std::vector<TimedByte> held_;  // WholeReply: the reply so far
  double lineFreeAt_ = 0.0;
};

}  // namespace modemcheck
