#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/rfc2217/transport.h"

namespace modemcheck::rfc2217 {

struct NameLookup;

// A TCP connection from a non-blocking socket. An address given as digits connects at once; a
// host name is looked up on a helper thread that signals a descriptor when done, so the lookup
// too is waited for through the clock and a name server that never answers costs no more than
// the line's bound. Each address the name has is tried in turn.
class TcpTransport : public Transport {
 public:
  TcpTransport();
  ~TcpTransport() override;
  TcpTransport(const TcpTransport&) = delete;
  TcpTransport& operator=(const TcpTransport&) = delete;

  void connect(const RemoteAddress& address) override;
  State progress() override;
  const std::string& failure() const override { return failure_; }
  Received receive(std::span<std::uint8_t> into) override;
  std::size_t send(std::span<const std::uint8_t> bytes) override;
  void disconnect() override;
  WakeSource wakeSource(WakeSource::Ready ready) const override;

 private:
  struct Candidate {
    sockaddr_storage address{};
    socklen_t length = 0;
  };

  void takeLookupResult();
  void tryNextCandidate();
  void fail(std::string why);
  void closeSocket();

  State state_ = State::idle;
  std::string failure_;
  std::shared_ptr<NameLookup> lookup_;  // while a host name is being looked up
  std::string lookupHost_;
  std::vector<Candidate> candidates_;
  std::size_t nextCandidate_ = 0;
  std::string lastConnectError_;
  int socket_ = -1;
  bool broken_ = false;
};

}  // namespace modemcheck::rfc2217
