#pragma once

#include <string>
#include <vector>

#include "clock/clock.h"
#include "serial/serial_observer.h"

namespace modemcheck {

// Every port operation with the moment it happened, for checking a whole run afterwards.
class Transcript : public SerialObserver {
 public:
  struct Entry {
    double at;
    int port;
    std::string what;  // "open 300", "open 300 failed", "close", "send AT\r", "dtr 1", "watch 0"
  };

  explicit Transcript(Clock& clock) : clock_(clock) {}

  void onOpen(int port, long baud, bool opened) override;
  void onClose(int port) override;
  void onSend(int port, std::string_view text) override;
  void onDtr(int port, bool raised) override;
  void onWatchCarrier(int port, bool on) override;

  const std::vector<Entry>& entries() const { return entries_; }
  // The entries whose text starts with `prefix`.
  std::vector<Entry> matching(std::string_view prefix) const;

 private:
  void add(int port, std::string what);

  Clock& clock_;
  std::vector<Entry> entries_;
};

}  // namespace modemcheck
