// Logs that several runs share: each line of format 2 names its run, the reader takes the run
// that started last out of interleaved ones, skips lines that a full disk cut off with a note,
// reads a file of any size in pieces, and still reads the format-1 logs earlier versions wrote.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "trace/log_file.h"
#include "trace/log_reader.h"
#include "trace/trace_rig.h"

namespace modemcheck {
namespace {

// A short run in format 1: COM1 opened at 300 baud and closed, then the end with `status`.
std::string formatOneRun(int status, const std::string& device = "/dev/ttyUSB0") {
  // Gives thirteen lines, and the tests below cut by position: index 0 is the start record, 9 the
  // open, 11 the close and 12 the end. Adding or removing a line here shifts the slices and
  // expected line numbers in the cases.
  return "     0.000 start modemcheck 1.0.0 format=1\n"
         "     0.010 options \"--com1=" +
         device +
         "\"\n"
         "     0.020 clock day-seconds=43200.000000 local=12:00:00\n"
         "     0.030 screen 80x25 output=plain\n"
         "     0.040 keys stream\n"
         "     0.050 port COM1 \"" +
         device +
         "\"\n"
         "     0.060 port COM2 none\n"
         "     0.070 port COM3 none\n"
         "     0.080 port COM4 none\n"
         "     1.000 COM1 open 300 8N1 handshake=none ok\n"
         "     1.010 COM1 found dtr=0 rts=0\n"
         "     2.000 COM1 close\n"
         "     3.000 end status=" +
         std::to_string(status) + "\n";
}

// The lines of a run as this version writes them: each names its run after the time.
std::vector<std::string> taggedLines(const std::string& tag, int status,
                                     const std::string& device = "/dev/ttyUSB0") {
  std::vector<std::string> lines;
  std::istringstream in(formatOneRun(status, device));
  for (std::string line; std::getline(in, line);) {
    // The time is padded on the left, so the blanks are skipped first and the space after the time
    // is found. In "     0.000 start" that is index 10, and the result is "     0.000 run=aaaa
    // start".
    std::size_t time = line.find(' ', line.find_first_not_of(' '));
    line.insert(time, " run=" + tag);
    // With the default device only the start record holds this text, so the other lines gain
    // nothing but the tag.
    if (std::size_t format = line.find("format=1"); format != std::string::npos)
      line.replace(format, 8, "format=2");
    // getline drops the line end; it is put back so that the lines can simply be strung together.
    lines.push_back(line + "\n");
  }
  return lines;
}

// Takes the half-open range [from, to), clipped to the size, so joined(b, 0, 12) is everything but
// the end record and joined(b, 12) would be the end record alone.
std::string joined(const std::vector<std::string>& lines, std::size_t from = 0,
                   std::size_t to = std::string::npos) {
  std::string text;
  for (std::size_t i = from; i < lines.size() && i < to; ++i) text += lines[i];
  return text;
}

// Two runs whose lines alternate, one by one, from the start of the second.
std::string interleaved(const std::vector<std::string>& first,
                        const std::vector<std::string>& second, std::size_t secondStartsAt) {
  std::string text = joined(first, 0, secondStartsAt);
  // Goes on until the longer remainder is used up: with 13 lines each and a start at 5 there are
  // 13 rounds, the last five adding lines of `second` only. `secondStartsAt` must not exceed
  // first.size(), as the subtraction is unsigned.
  for (std::size_t i = 0; i < std::max(second.size(), first.size() - secondStartsAt); ++i) {
    if (i < second.size()) text += second[i];
    if (secondStartsAt + i < first.size()) text += first[secondStartsAt + i];
  }
  return text;
}

TEST(SharedLog, TakesTheRunThatStartedLast) {
  // Status and device both differ between the runs, so either one shows which run the reader took.
  const auto a = taggedLines("aaaa", 1, "/dev/a");
  const auto b = taggedLines("bbbb", 2, "/dev/b");
  struct Case {
    std::string name;
    std::string text;
    int status;               // of the run read
    std::string device;       // behind its COM1
    std::vector<long> notes;  // the lines noted as skipped
  };
  // Expected notes are line numbers in the whole text, not in the run. Eleven lines of `a` put the
  // shortened one at 12; ten lines of `b` and "1.5 run=aa" put the stray "AT" piece at 12 as well.
  const Case cases[] = {
      {"one after the other", joined(a) + joined(b), 2, "/dev/b", {}},
      {"started half a run apart, lines interleaved", interleaved(a, b, 5), 2, "/dev/b", {}},
      {"the first started ends after the last", interleaved(a, b, 1), 2, "/dev/b", {}},
      {"a run of this version after one of format 1",
       formatOneRun(1, "/dev/a") + joined(b),
       2,
       "/dev/b",
       {}},
      {"a format-1 run started among this version's lines",
       joined(b, 0, 4) + formatOneRun(1, "/dev/a") + joined(b, 4),
       1,
       "/dev/a",
       {}},
      {"another run still writing its last line",
       joined(a) + joined(b) + "     4.000 run=aaaa COM1 se",
       2,
       "/dev/b",
       {}},
      {"after a line a full disk cut off",
       joined(a, 0, 11) + "     1.500 run=aaaa COM1 s\n" + joined(b),
       2,
       "/dev/b",
       {12}},
      {"a cut-off line among its own",
       joined(b, 0, 10) + "   1.5 run=aa\n" + "\"AT\\r\n" + joined(b, 10),
       2,
       "/dev/b",
       {12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = readLog(c.text);
    // The streamed text is evaluated only when the assertion fails, which is when the variant
    // holds a LogError; otherwise std::get would throw.
    ASSERT_TRUE(std::holds_alternative<Recording>(read))
        << "line " << std::get<LogError>(read).line << ": " << std::get<LogError>(read).message;
    const Recording& run = std::get<Recording>(read);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.ports[ComPort{1}].device, c.device);
    // Stops the test here if the count is wrong, since the next line indexes the first session.
    ASSERT_EQ(run.ports[ComPort{1}].sessions.size(), 1u);
    EXPECT_EQ(run.ports[ComPort{1}].sessions[0].stimuli.size(), 2u);  // open, close
    std::vector<long> noted;
    for (const LogNote& note : run.notes) {
      noted.push_back(note.line);
      EXPECT_NE(note.message.find("cut off"), std::string::npos) << note.message;
    }
    // Comparing whole lists also catches a note too many, such as one for another run's unfinished
    // last line.
    EXPECT_EQ(noted, c.notes);
  }
}

TEST(SharedLog, NamesTheLineOfDamageInTheRunItReads) {
  const auto a = taggedLines("aaaa", 1);
  const auto b = taggedLines("bbbb", 2);
  struct Case {
    std::string name;
    std::string text;
    // Not looked at when `message` is empty, which marks a text that must read without an error.
    long line;
    std::string message;
  };
  // Twelve whole lines and then a thirteenth of the same run without its line end.
  std::string withOwnCut = joined(b, 0, 12) + "     2.500 run=bbbb COM1 cl";
  std::string untaggedStart = formatOneRun(0);
  // The tags are missing but the start record claims format 2; `taggedOld` below is the reverse,
  // tags on every line under format 1.
  untaggedStart.replace(untaggedStart.find("format=1"), 8, "format=2");
  std::string unknownFormat = formatOneRun(0);
  unknownFormat.replace(unknownFormat.find("format=1"), 8, "format=9");
  std::string taggedOld = joined(b);
  taggedOld.replace(taggedOld.find("format=2"), 8, "format=1");
  const Case cases[] = {
      {"its own last line cut off", withOwnCut, 13, "no line end"},
      {"cut before its end, another run inside its last line",
       joined(b, 0, 12) + "     4.000 run=aaaa COM1 se", 13, "before the run's end record"},
      {"its own line too long",
       joined(b, 0, 11) + "     1.500 run=bbbb COM1 send \"" + std::string(kLogLineLimit, 'x') +
           "\"\n" + joined(b, 11),
       12, "too long"},
      {"another run's line too long before it",
       joined(a, 0, 3) + std::string(kLogLineLimit * 2, 'x') + "\n" + joined(b), 0, ""},
      {"its end never written while another run's is", interleaved(b, a, 1).substr(0), 0, ""},
      {"format 2 without the run on its lines", untaggedStart, 1, "do not name their run"},
      {"format 1 with the run on its lines", taggedOld, 1, "format 1 whose lines name"},
      {"a format this version does not know", unknownFormat, 1, "format 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = readLog(c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(std::holds_alternative<Recording>(read)) << std::get<LogError>(read).message;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<LogError>(read));
    EXPECT_EQ(std::get<LogError>(read).line, c.line) << std::get<LogError>(read).message;
    // Only a part of the message is compared, so the wording around it may change.
    EXPECT_NE(std::get<LogError>(read).message.find(c.message), std::string::npos)
        << std::get<LogError>(read).message;
  }
}

// Owns a name in /tmp for the length of a test: the constructor creates the file and the
// destructor removes it. No descriptor is kept; each write and read opens the path anew, so code
// under test can change the file in between.
class TemporaryFile {
 public:
  TemporaryFile() {
    char pattern[] = "/tmp/mc-shared-log.XXXXXX";
    // mkstemp fills in the X's in place, so the pattern must be a writable array and the path is
    // taken from it only afterwards.
    int fd = ::mkstemp(pattern);
    ::close(fd);
    path_ = pattern;
  }
  ~TemporaryFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  // Replaces the whole content. The temporary stream closes at the end of the statement, so the
  // text is written out before anyone opens the path again.
  void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    // For an empty file this inserts nothing and sets the stream's fail bit, but str() still gives
    // the empty string.
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

TEST(SharedLog, AFileReadInPiecesGivesWhatTheTextGives) {
  // Runs of lines of every length, so that lines straddle the reader's pieces, and one line too
  // long to be a record in an earlier run.
  std::string text;
  for (int i = 0; i < 400; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%04x", i);
    // Device names run from 0 to 96 letters after "/dev/", which shifts where each run's lines
    // fall in the file.
    text += joined(taggedLines(tag, i % 256, "/dev/" + std::string(std::size_t(i % 97), 'd')));
    // Follows run 100, so many complete runs come after it and the last one must still be read.
    if (i == 100) text += std::string(kLogLineLimit + 7, 'y') + "\n";
  }
  TemporaryFile file;
  file.write(text);
  auto fromText = readLog(text);
  auto fromFile = readLogFile(file.path());
  ASSERT_TRUE(std::holds_alternative<Recording>(fromText)) << std::get<LogError>(fromText).message;
  ASSERT_TRUE(std::holds_alternative<Recording>(fromFile)) << std::get<LogError>(fromFile).message;
  const Recording& a = std::get<Recording>(fromText);
  const Recording& b = std::get<Recording>(fromFile);
  // Equal line numbers show that lines were counted alike across the pieces.
  EXPECT_EQ(b.startLine, a.startLine);
  EXPECT_EQ(b.endLine, a.endLine);
  // The last run is 399, so its status is 143; this ties the result to the right run, not just to
  // the other reading.
  EXPECT_EQ(b.status, 399 % 256);
  EXPECT_EQ(b.ports[ComPort{1}].device, a.ports[ComPort{1}].device);
  ASSERT_EQ(b.compared.size(), a.compared.size());
  for (std::size_t i = 0; i < a.compared.size(); ++i)
    EXPECT_EQ(b.compared[i].text, a.compared[i].text);
}

TEST(SharedLog, ARunBeginsOnALineOfItsOwn) {
  struct Case {
    std::string before;
    std::string after;
  };
  // Opening alone ends an unfinished last line, and leaves an empty file or one that already ends
  // in a line end as it was.
  const Case cases[] = {
      {"", ""},
      {"     1.000 run=aaaa end status=0\n", "     1.000 run=aaaa end status=0\n"},
      {"     1.000 run=aaaa COM1 se", "     1.000 run=aaaa COM1 se\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TemporaryFile file;
    file.write(c.before);
    auto opened = openLogFile(file.path());
    // On success the variant holds an open descriptor, which the test has to close.
    ASSERT_TRUE(std::holds_alternative<int>(opened)) << std::get<OutputFileRefusal>(opened).reason;
    ::close(std::get<int>(opened));
    EXPECT_EQ(file.read(), c.after);
  }
}

TEST(SharedLog, EveryLineNamesItsRun) {
  VirtualClock clock(9 * 3600.0);
  HayesModem modem(clock);
  testing::TracedRun first = testing::recordRun(clock, {&modem, nullptr, nullptr, nullptr});
  testing::TracedRun second = testing::recordRun(clock, {&modem, nullptr, nullptr, nullptr});
  // Gives the second field of the first line it is handed, so it works on a whole log as well as
  // on one line: "     0.000 run=aaaa start" yields "run=aaaa".
  auto tagOf = [](const std::string& line) {
    std::size_t time = line.find(' ', line.find_first_not_of(' '));
    return line.substr(time + 1, line.find(' ', time + 1) - time - 1);
  };
  const std::string tag = tagOf(first.log);
  EXPECT_TRUE(tag.starts_with("run=")) << tag;
  // Four characters for "run=" and twelve for the name.
  EXPECT_EQ(tag.size(), 16u) << tag;
  // Both runs use the same clock object and modem, yet must get different names.
  EXPECT_NE(tagOf(second.log), tag);
  std::istringstream in(first.log);
  for (std::string line; std::getline(in, line);) EXPECT_EQ(tagOf(line), tag) << line;
}

TEST(SharedLog, LogsOfEarlierVersionsStillReplay) {
  struct Fixture {
    const char* file;
    int format;
    RecordedPort::Behind com2;
  };
  const Fixture kFixtures[] = {
      // Written by the version before runs were named on each line: a simulated modem on COM2.
      {"format1_simulated_run.log", 1, RecordedPort::Behind::simulated},
      // Written by the version before bytes were left out of a log: --batch --identify against
      // a modem behind a pseudo-terminal on COM2 that answers at 2400 baud.
      {"format2_pty_identify_run.log", 2, RecordedPort::Behind::device},
  };
  for (const Fixture& fixture : kFixtures) {
    SCOPED_TRACE(fixture.file);
    auto read = readLogFile(std::string(MODEMCHECK_TRACE_FIXTURES "/") + fixture.file);
    ASSERT_TRUE(std::holds_alternative<Recording>(read)) << std::get<LogError>(read).message;
    const Recording& recording = std::get<Recording>(read);
    EXPECT_EQ(recording.format, fixture.format);
    EXPECT_EQ(recording.ports[ComPort{2}].behind, fixture.com2);
    // Planned from the recorded command line, because a run made with options such as --identify
    // would not be repeated by the fixed plan of replayRun.
    testing::TracedRun replayed = testing::replayRunAsPlanned(recording);
    // records() strips time and tag, so old and new formats compare alike; the one-element list
    // also demands exactly one end record.
    EXPECT_EQ(testing::records(replayed.log, "end"),
              std::vector<std::string>{"end status=" + std::to_string(recording.status)});
    // The replay's own log is read back first, so the comparison is between two recordings, and an
    // unreadable log throws.
    EXPECT_EQ(firstDifference(recording, testing::readBack(replayed.log)), std::nullopt);
  }
}

}  // namespace
}  // namespace modemcheck
