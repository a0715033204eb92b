#include "serial/rfc2217/telnet_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modemcheck::rfc2217 {
namespace {

struct Faults : TelnetSession::Events {
  void telnetData(std::span<const std::uint8_t>) override {}
  void telnetOption(Verb, std::uint8_t) override {}
  void telnetSubnegotiation(std::uint8_t, std::span<const std::uint8_t>) override {}
  void telnetFault(std::string_view what) override { seen.emplace_back(what); }
  std::vector<std::string> seen;
};

// What waits to be sent is bounded: a peer that takes none of it ends the session once, and
// nothing more is queued for it.
TEST(TelnetSession, APeerThatReadsNothingEndsTheSessionAtTheLimit) {
  Faults faults;
  TelnetSession session(faults);
  session.start();
  const std::vector<std::uint8_t> piece(1024, 'x');
  for (int i = 0; i < 40; ++i) session.sendData(piece);
  EXPECT_TRUE(session.broken());
  EXPECT_EQ(faults.seen,
            std::vector<std::string>{"a peer that reads nothing of what is sent to it"});
  EXPECT_LE(session.outgoing().size(), TelnetSession::kMostUnsent);
  EXPECT_GT(session.outgoing().size(), TelnetSession::kMostUnsent - piece.size());
}

}  // namespace
}  // namespace modemcheck::rfc2217
