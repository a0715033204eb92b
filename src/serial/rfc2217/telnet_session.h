#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace modemcheck::rfc2217 {

enum class Verb : std::uint8_t { will = 251, wont = 252, doIt = 253, dont = 254 };

// The Telnet layer of a client connection, with no I/O of its own: bytes from the peer go in,
// unescaped data, settled option negotiations and subnegotiations come out as events; what we
// send comes out, escaped, in outgoing(). The client offers BINARY, SUPPRESS-GO-AHEAD and
// COM-PORT-OPTION, asks for the peer's BINARY and SUPPRESS-GO-AHEAD, and refuses every other
// option the peer raises.
//
// A Telnet peer settles each option in a few exchanges and subnegotiates only what both ends
// agreed on: a peer that negotiates, refuses or subnegotiates beyond that, or that keeps asking
// while it reads none of our answers, is broken, and the session ends with a fault instead of
// answering it without end. After a fault nothing more is taken from the peer or sent to it.
class TelnetSession {
 public:
  // Negotiations of one option the peer may raise in one connection, and of all options.
  static constexpr int kMostNegotiationsOfAnOption = 8;
  static constexpr int kMostNegotiations = 64;
  // Subnegotiations of options other than COM-PORT-OPTION, which nobody agreed to.
  static constexpr int kMostForeignSubnegotiations = 8;
  // Bytes waiting to go to the peer beyond which it is taken to read nothing.
  static constexpr std::size_t kMostUnsent = 16 * 1024;

  class Events {
   public:
    virtual void telnetData(std::span<const std::uint8_t> data) = 0;
    // A negotiation of one of our options as it settles: DO/DONT for what we do (WILL), and
    // WILL/WONT for what the peer does.
    virtual void telnetOption(Verb verb, std::uint8_t option) = 0;
    virtual void telnetSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> body) = 0;
    // The peer broke the protocol; `what` is ours, never the peer's bytes.
    virtual void telnetFault(std::string_view what) = 0;

   protected:
    ~Events() = default;
  };

  explicit TelnetSession(Events& events);
  ~TelnetSession();
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  // Offers our options and asks for the peer's BINARY and SUPPRESS-GO-AHEAD.
  void start();

  void receive(std::span<const std::uint8_t> bytes);
  void sendData(std::span<const std::uint8_t> data);
  void subnegotiate(std::uint8_t option, std::span<const std::uint8_t> body);

  // What is to go on the wire, oldest first; the owner takes bytes off the front as it sends.
  std::vector<std::uint8_t>& outgoing() { return outgoing_; }
  // The peer broke the protocol; what it sends is no longer read.
  bool broken() const { return broken_; }

 private:
  enum class State : std::uint8_t { no, asked, yes };

  static void dispatch(telnet_t* telnet, telnet_event_t* event, void* self);
  void handle(const telnet_event_t& event);
  void peerAsks(Verb verb, std::uint8_t option);
  bool withinNegotiationBounds(std::uint8_t option);
  void fault(std::string_view what);

  Events& events_;
  telnet_t* telnet_ = nullptr;
  std::vector<std::uint8_t> outgoing_;
  std::array<State, 3> ours_{};    // BINARY, SUPPRESS-GO-AHEAD, COM-PORT-OPTION
  std::array<State, 2> theirs_{};  // BINARY, SUPPRESS-GO-AHEAD
  std::array<int, 256> negotiationsOf_{};
  int negotiations_ = 0;
  int foreignSubnegotiations_ = 0;
  bool broken_ = false;
};

}  // namespace modemcheck::rfc2217
