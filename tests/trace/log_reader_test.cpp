// Reading a log back: a complete run reads, the last of several appended runs is the one taken,
// and every kind of damage gives a message that names its line.

#include "trace/log_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace modemcheck {
namespace {

// A short run: COM1 answers at 300 baud, nothing else happens.
const std::string kHeader =
    "     0.000 start modemcheck 1.0.0 format=1\n"
    "     0.010 options \"--com1=/dev/ttyUSB0\" \"--log=x\"\n"
    "     0.020 clock day-seconds=43200.000000 local=12:00:00\n"
    "     0.030 screen 80x25 output=plain\n"
    "     0.040 keys stream\n"
    "     0.050 port COM1 \"/dev/ttyUSB0\"\n"
    "     0.060 port COM2 none\n"
    "     0.070 port COM3 none\n"
    "     0.080 port COM4 none\n";
const std::string kBody =
    "     1.000 COM1 open 300 8N1 handshake=none ok\n"
    "     1.010 COM1 found dtr=0 rts=0\n"
    "     1.020 COM1 set dtr=1 rts=1\n"
    "     1.030 COM1 lines dcd=1 dsr=1 cts=1 ri=0\n"
    "   900.000 COM1 send \"AT\\r\"\n"
    "   950.500 COM1 recv \"AT\\r\\r\\nOK\\r\\n\"\n"
    "   951.000 response \"AT  OK \"\n"
    "   952.000 key \"2\"\n"
    "   953.000 COM1 close\n"
    "   954.000 verdict \"Attempt to Initialize MODEM on COM 1: at  300 Baud SUCCEEDED !!\"\n";
// Kept apart from the body so that a case can leave the end record out, cut it short or follow a
// bare header with it.
const std::string kEnd = "   960.000 end status=0\n";

// Checks both sides of what is read: what was done to a port becomes stimuli, and what came back
// hangs as observations on the stimulus before it.
TEST(LogReader, ReadsAWholeRun) {
  auto read = readLog(kHeader + kBody + kEnd);
  // The message after << is evaluated only when the assertion fails, so std::get<LogError> does
  // not throw on a good read.
  ASSERT_TRUE(std::holds_alternative<Recording>(read)) << std::get<LogError>(read).message;
  const Recording& run = std::get<Recording>(read);
  EXPECT_EQ(run.version, "1.0.0");
  EXPECT_DOUBLE_EQ(run.daySeconds, 43200.0);
  EXPECT_TRUE(run.plainOutput);
  EXPECT_TRUE(run.keysStream);
  // An assertion that stops the test, because the next line indexes the first session.
  ASSERT_EQ(run.ports[ComPort{1}].sessions.size(), 1u);
  const auto& stimuli = run.ports[ComPort{1}].sessions[0].stimuli;
  ASSERT_EQ(stimuli.size(), 4u);  // open, set, send, close
  EXPECT_EQ(stimuli[2].bytes, "AT\r");
  ASSERT_EQ(stimuli[2].observations.size(), 1u);
  EXPECT_EQ(stimuli[2].observations[0].bytes, "AT\r\r\nOK\r\n");
  // 950.500 ms in the log becomes 0.9505 s in the recording.
  EXPECT_DOUBLE_EQ(stimuli[2].observations[0].at, 0.9505);
  // The observation of the set stimulus comes from the "lines" record, whose dsr=1 is checked
  // next.
  ASSERT_TRUE(stimuli[1].observations[0].inputs);
  EXPECT_TRUE(stimuli[1].observations[0].inputs->dsr);
  ASSERT_EQ(run.keys.size(), 1u);
  EXPECT_EQ(run.keys[0].key, "2");
  EXPECT_EQ(run.status, 0);
  // open, set, send, response, close, verdict, end
  EXPECT_EQ(run.compared.size(), 7u);
}

TEST(LogReader, ReadsBytesLeftOut) {
  std::string body = kBody;
  // Inserting before the response puts the new record after the recv at 950.500, so it belongs to
  // the same send, and its span from 950.600 to 950.800 fits between that recv and its own time,
  // 950.900.
  const std::string after = "   951.000 response";
  body.insert(body.find(after),
              "   950.900 COM1 left-out bytes=70000 cr=12 first=950.600 last=950.800\n");
  auto read = readLog(kHeader + body + kEnd);
  ASSERT_TRUE(std::holds_alternative<Recording>(read)) << std::get<LogError>(read).message;
  const auto& observations =
      std::get<Recording>(read).ports[ComPort{1}].sessions[0].stimuli[2].observations;
  ASSERT_EQ(observations.size(), 2u);
  const RecordedObservation& leftOut = observations[1];
  EXPECT_EQ(leftOut.kind, RecordedObservation::Kind::leftOut);
  EXPECT_EQ(leftOut.count, 70000u);
  EXPECT_EQ(leftOut.carriageReturns, 12u);
  EXPECT_DOUBLE_EQ(leftOut.firstAt, 0.9506);
  // The observation takes its time from last=950.800, not from the 950.900 at which the record
  // itself was written.
  EXPECT_DOUBLE_EQ(leftOut.at, 0.9508);
  // Not a record the replay must make the same: open, set, send, response, close, verdict, end.
  EXPECT_EQ(std::get<Recording>(read).compared.size(), 7u);
}

TEST(LogReader, TakesTheLastOfAppendedRuns) {
  // The first run has no body, so the single session found below can only come from the second.
  auto read = readLog(kHeader + kEnd + "# a comment a person added\n\n" + kHeader + kBody + kEnd);
  ASSERT_TRUE(std::holds_alternative<Recording>(read)) << std::get<LogError>(read).message;
  EXPECT_EQ(std::get<Recording>(read).startLine, 13);
  EXPECT_EQ(std::get<Recording>(read).ports[ComPort{1}].sessions.size(), 1u);
}

TEST(LogReader, NamesTheLineOfEveryDamage) {
  // Line of the open record, the first after the nine header lines. An offset from it picks a body
  // record: +4 is the send, +6 the response, +7 the key, +8 the close.
  const long kFirstBody = 10;
  const long kAfterLast = 21;  // the line after the end record of kHeader + kBody + kEnd
  struct Case {
    std::string name;
    std::string text;
    long line;
    // A fragment that must occur somewhere in the error's message, so the rest of the wording is
    // free to change.
    std::string message;
  };
  // Changes only the first match: "ok\n" hits the open record, so the port counts as closed and
  // the error falls on the next line, 11. Text that does not occur makes replace throw
  // std::out_of_range, so a case cannot pass on an undamaged log.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = kHeader + kBody + kEnd;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The run with bytes left out after the modem's answer, told at 950.900.
  auto withLeftOut = [&](const std::string& fields) {
    return replaced("   951.000 response",
                    "   950.900 COM1 left-out " + fields + "\n   951.000 response");
  };
  const Case kCases[] = {
      {"empty", "", 1, "no line starts a run"},
      {"other text", "hello\nworld\n", 1, "no line starts a run"},
      {"binary",
       std::string("\x7f"
                   "ELF\0\1\n",
                   7),
       1, "no line starts a run"},
      {"cut inside a line", kHeader + kBody + "   960.000 end sta", kAfterLast - 1, "no line end"},
      {"cut before its end", kHeader + kBody, kAfterLast - 1, "cut off"},
      {"other format", replaced("format=1", "format=7"), 1, "format 7"},
      {"header out of order", replaced("keys stream", "screen 80x25 output=plain"), 5, "'keys'"},
      {"no time", replaced("   900.000 COM1 send", "COM1 send"), kFirstBody + 4, "not a time"},
      {"time goes back", replaced("   900.000", "     0.500"), kFirstBody + 4, "goes back"},
      {"unknown record", replaced("key \"2\"", "keystroke \"2\""), kFirstBody + 7, "unknown"},
      {"quote not closed", replaced("\"AT\\r\"\n", "\"AT\\r\n"), kFirstBody + 4, "not closed"},
      {"raw control byte", replaced("\"AT\\r\"", "\"AT\r\""), kFirstBody + 4, "never writes"},
      {"escape sequence in a word", replaced("key \"2\"", "\x1b[2Jkey \"2\""), kFirstBody + 7,
       "(0x1b)"},
      {"port with nothing behind", replaced("COM1 close", "COM3 close"), kFirstBody + 8,
       "nothing behind"},
      {"send while closed", replaced("ok\n", "failed\n"), kFirstBody + 1, "not open"},
      {"opened twice", replaced("COM1 close", "COM1 open 300 8N1 handshake=none ok"),
       kFirstBody + 8, "opened while open"},
      {"bad settings", replaced("300 8N1", "300 9N1"), kFirstBody, "settings"},
      {"long key", replaced("key \"2\"", "key \"23\""), kFirstBody + 7, "a key is"},
      {"bad status", replaced("status=0", "status=256"), kAfterLast - 1, "0 to 255"},
      {"after the end", kHeader + kBody + kEnd + "   970.000 key \"1\"\n", kAfterLast,
       "after the end"},
      {"day out of range", replaced("43200.000000", "86400.000000"), 3, "day-seconds"},
      {"left-out without its count", withLeftOut("cr=0 first=950.600 last=950.700"), kFirstBody + 6,
       "takes bytes=N"},
      {"left-out of no bytes", withLeftOut("bytes=0 cr=0 first=950.600 last=950.700"),
       kFirstBody + 6, "no bytes"},
      {"left-out with more CR than bytes", withLeftOut("bytes=2 cr=3 first=950.600 last=950.700"),
       kFirstBody + 6, "more CR"},
      {"left-out ending after it is told", withLeftOut("bytes=9 cr=0 first=950.600 last=950.950"),
       kFirstBody + 6, "out of order"},
      {"left-out ending before it began", withLeftOut("bytes=9 cr=0 first=950.700 last=950.600"),
       kFirstBody + 6, "out of order"},
      {"left-out before the bytes before it",
       withLeftOut("bytes=9 cr=0 first=950.400 last=950.700"), kFirstBody + 6, "out of order"},
      {"left-out while closed",
       replaced("   953.000 COM1 close\n",
                "   953.000 COM1 close\n   953.500 COM1 left-out bytes=9 cr=0 first=953.100 "
                "last=953.200\n"),
       kFirstBody + 9, "not open"},
  };
  for (const Case& c : kCases) {
    auto read = readLog(c.text);
    // Stops the whole test at the first damaged text that reads as a run, since there is no error
    // to look at; a wrong line or message below lets the remaining cases go on.
    ASSERT_TRUE(std::holds_alternative<LogError>(read)) << c.name;
    const LogError& error = std::get<LogError>(read);
    EXPECT_EQ(error.line, c.line) << c.name << ": " << error.message;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << c.name << ": " << error.message;
  }
}

TEST(LogReader, RefusesFilesThatAreNoLogs) {
  auto missing = readLogFile("/nonexistent/run.log");
  ASSERT_TRUE(std::holds_alternative<LogError>(missing));
  EXPECT_EQ(std::get<LogError>(missing).line, 0);
  // The root directory exists on every such system, so this reaches the check of the file's type
  // rather than failing as missing.
  auto directory = readLogFile("/");
  ASSERT_TRUE(std::holds_alternative<LogError>(directory));
  EXPECT_NE(std::get<LogError>(directory).message.find("not a regular file"), std::string::npos);
}

}  // namespace
}  // namespace modemcheck
