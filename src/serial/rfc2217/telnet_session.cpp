#include "serial/rfc2217/telnet_session.h"

#include <cstddef>
// libtelnet.h uses size_t without including its header.
#include <libtelnet.h>

#include <array>
#include <new>
#include <optional>

#include "serial/rfc2217/com_port_codec.h"

namespace modemcheck::rfc2217 {
namespace {

constexpr std::array<std::uint8_t, 3> kOurOptions{TELNET_TELOPT_BINARY, TELNET_TELOPT_SGA,
                                                  kComPortOption};
constexpr std::array<std::uint8_t, 2> kTheirOptions{TELNET_TELOPT_BINARY, TELNET_TELOPT_SGA};

template <std::size_t N>
std::optional<std::size_t> indexOf(const std::array<std::uint8_t, N>& options,
                                   std::uint8_t option) {
  for (std::size_t i = 0; i < N; ++i) {
    if (options[i] == option) return i;
  }
  return std::nullopt;
}

std::span<const std::uint8_t> bytesOf(const char* buffer, std::size_t size) {
  return {reinterpret_cast<const std::uint8_t*>(buffer), size};
}

// What went wrong, from the library's message. Its error code cannot be read: the library
// version the program is built against never fills it in, so it holds whatever was on the
// stack, and a reason chosen by it would change from run to run. The message is always set;
// the ones a broken server can cause are told apart by how they begin.
std::string_view faultOf(const telnet_event_t& event) {
  struct Known {
    std::string_view begins;
    std::string_view fault;
  };
  static constexpr Known kKnown[] = {
      {"subnegotiation buffer size limit",
       "a Telnet subnegotiation longer than any the protocol needs"},
      {"unexpected byte after IAC inside SB", "a Telnet command where none may stand"},
      {"inflate", "a compressed Telnet stream that does not decompress"},
      {"malloc() failed", "out of memory in the Telnet layer"},
      {"calloc() failed", "out of memory in the Telnet layer"},
      {"realloc() failed", "out of memory in the Telnet layer"},
  };
  const std::string_view message = event.error.msg == nullptr ? "" : event.error.msg;
  for (const Known& known : kKnown) {
    if (message.starts_with(known.begins)) return known.fault;
  }
  return "a Telnet stream that does not parse";
}

}  // namespace

TelnetSession::TelnetSession(Events& events) : events_(events) {
  // Proxy mode hands every negotiation to us: the library's own option handling settles a
  // refusal of an option we offered without telling, and a refused COM-PORT-OPTION must fail
  // the open at once rather than at its bound.
  telnet_ = telnet_init(nullptr, &TelnetSession::dispatch, TELNET_FLAG_PROXY, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetSession::~TelnetSession() {
  telnet_free(telnet_);
}

void TelnetSession::start() {
  for (std::size_t i = 0; i < kOurOptions.size(); ++i) {
    if (ours_[i] != State::no) continue;
    ours_[i] = State::asked;
    telnet_negotiate(telnet_, TELNET_WILL, kOurOptions[i]);
  }
  for (std::size_t i = 0; i < kTheirOptions.size(); ++i) {
    if (theirs_[i] != State::no) continue;
    theirs_[i] = State::asked;
    telnet_negotiate(telnet_, TELNET_DO, kTheirOptions[i]);
  }
}

// Each side of an option moves between no, asked and yes; a request is answered only when it
// changes that state, so two ends can never answer each other forever.
// Each option settles in a request and its answer, a few times at most if the peer changes its
// mind; the counts stay far above that and far below a flood.
bool TelnetSession::withinNegotiationBounds(std::uint8_t option) {
  if (++negotiationsOf_[option] > kMostNegotiationsOfAnOption) {
    fault("an option negotiated over and over");
    return false;
  }
  if (++negotiations_ > kMostNegotiations) {
    fault("more option negotiations than any peer needs");
    return false;
  }
  return true;
}

void TelnetSession::fault(std::string_view what) {
  if (broken_) return;
  broken_ = true;
  events_.telnetFault(what);
}

void TelnetSession::peerAsks(Verb verb, std::uint8_t option) {
  if (!withinNegotiationBounds(option)) return;
  const bool aboutUs = verb == Verb::doIt || verb == Verb::dont;
  const bool enable = verb == Verb::will || verb == Verb::doIt;
  std::optional<std::size_t> index =
      aboutUs ? indexOf(kOurOptions, option) : indexOf(kTheirOptions, option);
  const unsigned char agree = aboutUs ? TELNET_WILL : TELNET_DO;
  const unsigned char decline = aboutUs ? TELNET_WONT : TELNET_DONT;
  if (!index) {
    // Not ours to do or to accept: refuse, once per request that asks for it.
    if (enable) telnet_negotiate(telnet_, decline, option);
    return;
  }
  State& state = aboutUs ? ours_[*index] : theirs_[*index];
  if (enable) {
    if (state == State::yes) return;
    if (state == State::no) telnet_negotiate(telnet_, agree, option);
    state = State::yes;
  } else {
    if (state == State::no) return;
    if (state == State::yes) telnet_negotiate(telnet_, decline, option);
    state = State::no;
  }
  events_.telnetOption(verb, option);
}

void TelnetSession::receive(std::span<const std::uint8_t> bytes) {
  if (broken_) return;
  telnet_recv(telnet_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void TelnetSession::sendData(std::span<const std::uint8_t> data) {
  telnet_send(telnet_, reinterpret_cast<const char*>(data.data()), data.size());
}

void TelnetSession::subnegotiate(std::uint8_t option, std::span<const std::uint8_t> body) {
  telnet_subnegotiation(telnet_, static_cast<char>(option),
                        reinterpret_cast<const char*>(body.data()), body.size());
}

void TelnetSession::dispatch(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetSession*>(self)->handle(*event);
}

void TelnetSession::handle(const telnet_event_t& event) {
  // The library goes on through the rest of a chunk after a fault; none of it counts.
  if (broken_) return;
  switch (event.type) {
    case TELNET_EV_DATA:
      events_.telnetData(bytesOf(event.data.buffer, event.data.size));
      break;
    case TELNET_EV_SEND: {
      auto bytes = bytesOf(event.data.buffer, event.data.size);
      if (outgoing_.size() + bytes.size() > kMostUnsent) {
        fault("a peer that reads nothing of what is sent to it");
        break;
      }
      outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
      break;
    }
    case TELNET_EV_WILL:
      peerAsks(Verb::will, event.neg.telopt);
      break;
    case TELNET_EV_WONT:
      peerAsks(Verb::wont, event.neg.telopt);
      break;
    case TELNET_EV_DO:
      peerAsks(Verb::doIt, event.neg.telopt);
      break;
    case TELNET_EV_DONT:
      peerAsks(Verb::dont, event.neg.telopt);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      // In proxy mode the library inflates what follows a compression start on its own; nobody
      // asked for one, and a few bytes could then become megabytes.
      if (event.sub.telopt == TELNET_TELOPT_COMPRESS2) {
        fault("a compressed stream nobody asked for");
        break;
      }
      if (event.sub.telopt != kComPortOption &&
          ++foreignSubnegotiations_ > kMostForeignSubnegotiations) {
        fault("subnegotiations of options nobody agreed to");
        break;
      }
      events_.telnetSubnegotiation(event.sub.telopt, bytesOf(event.sub.buffer, event.sub.size));
      break;
    case TELNET_EV_WARNING:  // an overlong subnegotiation, a command out of place
    case TELNET_EV_ERROR:
      fault(faultOf(event));
      break;
    default:
      // Other commands (NOP, GO-AHEAD, ...) carry nothing a serial line needs.
      break;
  }
}

}  // namespace modemcheck::rfc2217
