#include "serial/rfc2217/telnet_session.h"

#include <libtelnet.h>

#include <new>

#include "serial/rfc2217/com_port_codec.h"

namespace modemcheck::rfc2217 {
namespace {

// How the session answers the peer's requests: ours we do, the peer's we accept; the library
// refuses every option that is not listed.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPortOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

std::span<const std::uint8_t> bytesOf(const char* buffer, std::size_t size) {
  return {reinterpret_cast<const std::uint8_t*>(buffer), size};
}

std::string_view faultOf(telnet_error_t code) {
  switch (code) {
    case TELNET_EOVERFLOW:
      return "a Telnet subnegotiation longer than any the protocol needs";
    case TELNET_ENOMEM:
      return "out of memory in the Telnet layer";
    case TELNET_ECOMPRESS:
      return "a compressed Telnet stream that does not decompress";
    default:
      return "malformed Telnet";
  }
}

}  // namespace

TelnetSession::TelnetSession(Events& events) : events_(events) {
  telnet_ = telnet_init(kOptions, &TelnetSession::dispatch, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetSession::~TelnetSession() {
  telnet_free(telnet_);
}

void TelnetSession::start() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, kComPortOption);
}

void TelnetSession::receive(std::span<const std::uint8_t> bytes) {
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
  switch (event.type) {
    case TELNET_EV_DATA:
      events_.telnetData(bytesOf(event.data.buffer, event.data.size));
      break;
    case TELNET_EV_SEND: {
      auto bytes = bytesOf(event.data.buffer, event.data.size);
      outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
      break;
    }
    case TELNET_EV_WILL:
      events_.telnetOption(Verb::will, event.neg.telopt);
      break;
    case TELNET_EV_WONT:
      events_.telnetOption(Verb::wont, event.neg.telopt);
      break;
    case TELNET_EV_DO:
      events_.telnetOption(Verb::doIt, event.neg.telopt);
      break;
    case TELNET_EV_DONT:
      events_.telnetOption(Verb::dont, event.neg.telopt);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      events_.telnetSubnegotiation(event.sub.telopt, bytesOf(event.sub.buffer, event.sub.size));
      break;
    case TELNET_EV_ERROR:
      events_.telnetFault(faultOf(event.error.errcode));
      break;
    default:
      // Other commands (NOP, GO-AHEAD, ...), the library's own option parsers and its warnings
      // (a stray negotiation it has already answered) carry nothing a serial line needs.
      break;
  }
}

}  // namespace modemcheck::rfc2217
