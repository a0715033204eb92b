#include <gtest/gtest.h>

#include "support/check_rig.h"
#include "support/screen_text.h"

namespace modemcheck {
namespace {

using modemcheck::testing::rowOf;
using modemcheck::testing::screenDump;

// The reader on an open COM1 whose bytes arrive exactly when a case says.
struct ReaderRig : modemcheck::testing::CheckRig {
  ReaderRig() {
    port.serialOpen(1, 8, 0, 9600, 0);
    port.serialWatchCarrier(0);
  }
  std::size_t unreadBytes() {
    std::size_t unread = line.unread();
    while (port.serialHasData() != 0) {
      port.serialGetByte();
      ++unread;
    }
    return unread;
  }
};

struct Arrival {
  double at;
  std::string bytes;
  double spacing;  // seconds between its bytes; 0 = all waiting at once
};

struct ReaderCase {
  const char* name;
  std::vector<Arrival> arrivals;
  int code;
  const char* text;  // ResponseText when the reader returns
  double returnsAt;
  std::size_t leftUnread;
};

TEST(ResponseReader, ClassifiesEachArrivalPattern) {
  const std::string nul("\0", 1);
  const ReaderCase cases[] = {
      {"silence", {}, 0, "", 1.01, 0},
      {"a bare CR restarts the idle second", {{0.5, "\r", 0}}, 0, "", 1.51, 0},
      {"small letters are dropped", {{0.2, "ok\r\n", 0.001}}, 0, "", 1.21, 0},
      {"RING without CR", {{0.3, "RING", 0.001}}, 3, "RING", 0.303, 0},
      {"numeric OK", {{0.1, "0\r", 0.01}}, 1, "0", 0.1, 1},
      {"NO DIALTONE", {{0.1, "NO DIALTONE", 0}}, 7, "NO DIALTONE", 0.1, 0},
      {"NO ANSWER", {{0.1, "NO ANSWER", 0}}, 9, "NO ANSWER", 0.1, 0},
      {"BUSY", {{0.1, "BUSY", 0}}, 8, "BUSY", 0.1, 0},
      {"RESERVED", {{0.1, "RESERVED", 0}}, 10, "RESERVED", 0.1, 0},
      {"CONNECT alone", {{0.1, "CONNECT\r", 0}}, 2, "CONNECT ", 0.1, 0},
      {"CONNECT 1200 holds a 0", {{0.1, "CONNECT 1200", 0}}, 1, "CONNECT 1200", 0.1, 0},
      {"ERROR", {{0.1, "\r\nERROR\r\n", 0}}, 5, " ERROR ", 0.1, 0},
      {"one byte at a time", {{0.1, "\r\nOK\r\n", 0.01}}, 1, "OK", 0.13, 2},
      {"a whole reply at once", {{0.1, "\r\nOK\r\n", 0}}, 1, " OK ", 0.1, 0},
      {"an echo is a line of its own",
       {{0.1, "AT\r", 0.01}, {0.3, "\r\nOK\r\n", 0.01}},
       1,
       "OK",
       0.33,
       2},
      {"an echo matches at its first 0", {{0.1, "ATQ0E0V1X1\r", 0.01}}, 1, "ATQ0", 0.13, 7},
      // CR LF and the start of a word read together just before the idle second is over: the
      // word ends after the old deadline and must still be recognised.
      {"a line end in a burst restarts the idle second",
       {{0.995, "\r\nNO C", 0}, {1.2, "ARRIER\r\n", 0.004}},
       4,
       " NO CARRIER",
       1.22,
       2},
      {"binary bytes are filtered", {{0.1, nul + "\xff\x80O" + nul + "\x1bK", 0}}, 1, "OK", 0.1, 0},
      // Each line end starts a new idle second, but the whole read has its limit.
      {"empty lines twice a second end at the limit",
       {{0.0, std::string(40, '\r'), 0.5}},
       0,
       "",
       kResponseReadLimit + 0.01,
       29},
      {"a result after empty lines is still seen",
       {{0.0, std::string(6, '\r'), 0.5}, {3.2, "OK\r", 0}},
       1,
       "OK ",
       3.2,
       0},
  };
  for (const ReaderCase& c : cases) {
    ReaderRig rig;
    for (const Arrival& a : c.arrivals) rig.line.arrive(a.at, a.bytes, a.spacing);
    rig.app.readModemResponse();
    EXPECT_EQ(rig.app.ResponseCode, c.code) << c.name;
    EXPECT_EQ(rig.app.ResponseText, c.text) << c.name;
    EXPECT_NEAR(rig.clock.monotonicNow(), c.returnsAt, 1e-5) << c.name;
    EXPECT_EQ(rig.unreadBytes(), c.leftUnread) << c.name;
    if (c.code != 0) {
      std::string shown = "Modem Response:  " + std::string(c.text);
      shown.erase(shown.find_last_not_of(' ') + 1);
      int row = rowOf(rig.model, shown);
      EXPECT_EQ(row, 2) << c.name << ": an empty line, then the response\n"
                        << screenDump(rig.model);
      EXPECT_EQ(rig.model.row(), 3) << c.name;
      EXPECT_EQ(rig.model.column(), 1) << c.name;
    } else {
      EXPECT_EQ(rig.model.row(), 1) << c.name << ": nothing printed\n" << screenDump(rig.model);
    }
  }
}

TEST(ResponseReader, AStreamWithoutLineEndsStaysBounded) {
  ReaderRig rig;
  rig.line.arrive(0.1, std::string(200000, 'X'), 0);
  rig.line.arrive(0.2, "OK", 0);
  rig.app.readModemResponse();
  EXPECT_EQ(rig.app.ResponseCode, 1);
  EXPECT_LE(rig.app.ResponseText.size(), 1024u);
  EXPECT_TRUE(rig.app.ResponseText.ends_with("XOK"));
}

TEST(ResponseReader, AResultIsNotLostWhenALongBurstFollowsIt) {
  ReaderRig rig;
  rig.line.arrive(0.1, "OK" + std::string(1071, 'X'), 0);
  rig.app.readModemResponse();
  EXPECT_EQ(rig.app.ResponseCode, 1);
  EXPECT_TRUE(rig.app.ResponseText.starts_with("OKX"));
  EXPECT_LE(rig.app.ResponseText.size(), 1024u);
  EXPECT_EQ(rig.unreadBytes(), 1073u - 1024u) << "the rest is there for the next read";
}

TEST(ResponseReader, TheIdleSecondCountsFromTheStartOfTheLine) {
  ReaderRig rig;
  // Unrecognised characters every 0.2 s for 3 s: each arrival empties the buffer, but the idle
  // second is counted from the start of the line, so the reader gives up after it.
  rig.line.arrive(0.0, std::string(15, 'X'), 0.2);
  rig.app.readModemResponse();
  EXPECT_EQ(rig.app.ResponseCode, 0);
  EXPECT_NEAR(rig.clock.monotonicNow(), 1.01, 1e-5);
}

// However the device chatters, a read ends at its limit and leaves the rest on the line.
TEST(ResponseReader, EndsAtItsLimitWhileTheDeviceChatters) {
  struct Case {
    const char* name;
    std::string bytes;
    double spacing;
  };
  const Case cases[] = {
      {"a line of noise every half second",
       [] {
         std::string lines;
         for (int i = 0; i < 40; ++i) lines += "X#Z\r";
         return lines;
       }(),
       0.5 / 4},
      {"an echoed line every tenth of a second",
       [] {
         std::string lines;
         for (int i = 0; i < 200; ++i) lines += "AT\r";
         return lines;
       }(),
       0.1 / 3},
      {"carriage returns as fast as they come", std::string(200000, '\r'), 0.0001},
  };
  for (const Case& c : cases) {
    ReaderRig rig;
    rig.line.arrive(0.0, c.bytes, c.spacing);
    rig.app.readModemResponse();
    EXPECT_EQ(rig.app.ResponseCode, 0) << c.name;
    EXPECT_NEAR(rig.clock.monotonicNow(), kResponseReadLimit, 0.011) << c.name;
    EXPECT_GT(rig.line.unread(), 0u) << c.name << ": the rest waits for the next read";
    EXPECT_EQ(rig.model.row(), 1) << c.name << ": nothing printed\n" << screenDump(rig.model);
  }
}

}  // namespace
}  // namespace modemcheck
