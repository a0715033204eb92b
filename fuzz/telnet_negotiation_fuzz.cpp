// Feeds the Telnet layer of a remote port whatever a server might send and checks the bounds it
// keeps: no more data out than bytes in, nothing at all after a fault, a bounded number of
// negotiations and foreign subnegotiations let through, and never more than its limit of bytes
// waiting to be sent, whether the peer reads them or not.
//
// Input: one byte of flags (bit 0: the peer reads, so what is to be sent is taken after every
// chunk; bit 1: the session offers its options first, as a client does), then chunks of
//   [length] [bytes...]
// A chunk cut short by the end of the input keeps the bytes it has.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "serial/rfc2217/com_port_codec.h"
#include "serial/rfc2217/telnet_session.h"

namespace modemcheck {
namespace {

using fuzzing::require;
using rfc2217::TelnetSession;
using rfc2217::Verb;

struct Counts : TelnetSession::Events {
  void telnetData(std::span<const std::uint8_t> data) override {
    afterFault |= faults > 0;
    dataBytes += data.size();
  }
  void telnetOption(Verb, std::uint8_t) override {
    afterFault |= faults > 0;
    ++options;
  }
  void telnetSubnegotiation(std::uint8_t option, std::span<const std::uint8_t>) override {
    afterFault |= faults > 0;
    if (option != rfc2217::kComPortOption) ++foreign;
  }
  void telnetFault(std::string_view what) override {
    afterFault |= faults > 0;
    require(!what.empty(), "a fault without words");
    ++faults;
  }

  std::size_t dataBytes = 0;
  int options = 0;
  int foreign = 0;
  int faults = 0;
  bool afterFault = false;
};

}  // namespace
}  // namespace modemcheck

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using modemcheck::fuzzing::require;
  using modemcheck::rfc2217::TelnetSession;
  if (size == 0) return 0;
  const bool peerReads = (data[0] & 1) != 0;
  modemcheck::Counts counts;
  TelnetSession session(counts);
  if ((data[0] & 2) != 0) session.start();
  std::size_t fed = 0;
  std::size_t at = 1;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    ++at;
    const std::size_t waitingBefore = session.outgoing().size();
    const bool brokenBefore = session.broken();
    session.receive({data + at, length});
    at += length;
    fed += length;
    require(session.outgoing().size() <= TelnetSession::kMostUnsent, "unsent bytes past the limit");
    if (brokenBefore) {
      require(session.outgoing().size() == waitingBefore, "answers after a fault");
    }
    if (peerReads) session.outgoing().clear();
  }
  require(counts.dataBytes <= fed, "more data out than bytes in");
  require(!counts.afterFault, "events after a fault");
  require(counts.faults <= 1, "more than one fault");
  require(counts.faults == 0 || session.broken(), "a fault the session does not remember");
  // Each negotiation that settles one of our options counts once against the bound.
  require(counts.options <= TelnetSession::kMostNegotiations, "negotiations past the bound");
  require(counts.foreign <= TelnetSession::kMostForeignSubnegotiations,
          "foreign subnegotiations past the bound");
  return 0;
}
