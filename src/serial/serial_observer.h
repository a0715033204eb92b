#pragma once

#include <string_view>

namespace modemcheck {

// Sees every port operation as the check makes it; tests keep a transcript with it.
class SerialObserver {
 public:
  virtual ~SerialObserver() = default;
  virtual void onOpen(int port, long baud, bool opened) = 0;
  virtual void onClose(int port) = 0;
  virtual void onSend(int port, std::string_view text) = 0;
  virtual void onDtr(int port, bool raised) = 0;
  virtual void onWatchCarrier(int port, bool on) = 0;
};

}  // namespace modemcheck
