#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "clock/clock.h"
#include "serial/rfc2217/remote_address.h"

namespace modemcheck::rfc2217 {

// A byte stream to a server: connecting, then bytes both ways. Nothing here ever waits; the line
// above waits through the clock on wakeSource() and calls progress() or receive() when it wakes.
class Transport {
 public:
  enum class State { idle, connecting, connected, failed };

  struct Received {
    std::size_t size = 0;
    bool ended = false;  // the peer closed or the connection broke; failure() says which
  };

  virtual ~Transport() = default;

  // Starts connecting to `address`, dropping any earlier connection.
  virtual void connect(const RemoteAddress& address) = 0;
  // Moves a connect on as far as it goes without waiting; the state after.
  virtual State progress() = 0;
  // Why the connect failed or the connection ended, as a phrase: "connection refused".
  virtual const std::string& failure() const = 0;

  virtual Received receive(std::span<std::uint8_t> into) = 0;
  // How many of `bytes` the connection takes now; 0 when it has no room or is broken.
  virtual std::size_t send(std::span<const std::uint8_t> bytes) = 0;
  virtual void disconnect() = 0;

  // What ends a wait for the connect, for bytes (`ready` read) or for room to send (write).
  virtual WakeSource wakeSource(WakeSource::Ready ready) const = 0;
};

}  // namespace modemcheck::rfc2217
