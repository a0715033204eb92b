/*
 * Drives PlainOutput against a pipe, a temporary file and /dev/full, and compares the bytes that
 * come out and the errors that are thrown. Text goes in through print() with a flag for a closing
 * line end, and Capture reads it back from the other end of the pipe. The column that print()
 * leaves behind decides whether the next text starts on a new line, so the order of calls within a
 * test matters. The later tests cover held output, failed writes and a descriptor that is not
 * ready for more.
 */
#include "console/terminal/plain_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "process/run_end.h"

namespace modemcheck {
namespace {

// A pipe whose read end is drained after each step; big enough for what a test writes.
class Capture {
 public:
  // The read end is non-blocking because the write end stays open: a blocking read of the drained
  // pipe would hang the test instead of ending the loop in take().
  Capture() {
    EXPECT_EQ(::pipe(fds_), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Capture() {
    // closeReadEnd() leaves -1 here, so the descriptor is not closed twice.
    if (fds_[0] >= 0) ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int writeFd() const { return fds_[1]; }
  void closeReadEnd() {
    ::close(fds_[0]);
    fds_[0] = -1;
  }
  // Reading removes the bytes, so each call returns what was written since the last one. The loop
  // ends when read() gives 0 or, on an empty pipe, -1.
  std::string take() {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
  }

 private:
  int fds_[2] = {-1, -1};
};

std::string repeat(std::size_t count, char c) {
  return std::string(count, c);
}

TEST(PlainOutput, LineEndsAndTextControlsAreCarriageReturnLineFeed) {
  Capture capture;
  PlainOutput out(capture.writeFd(), 80);
  out.print("Hello", true);
  EXPECT_EQ(capture.take(), "Hello\r\n");
  // CR and LF are each turned into a full line end, so the pair before "d" yields two of them and
  // an empty line.
  out.print("a\rb\nc\r\nd", false);
  EXPECT_EQ(capture.take(), "a\r\nb\r\nc\r\n\r\nd");
  EXPECT_EQ(out.column(), 2u);
  out.print("", true);
  out.print("", true);
  EXPECT_EQ(capture.take(), "\r\n\r\n");
}

TEST(PlainOutput, NothingWraps) {
  Capture capture;
  PlainOutput out(capture.writeFd(), 80);
  out.print(repeat(81, 'x'), true);
  EXPECT_EQ(capture.take(), repeat(81, 'x') + "\r\n");
  out.print(repeat(80, 'y'), true);  // no deferred move to double the line end
  out.print("z", true);
  EXPECT_EQ(capture.take(), repeat(80, 'y') + "\r\nz\r\n");
}

TEST(PlainOutput, FitRuleCountsTheCharactersSinceTheLastLineEnd) {
  Capture capture;
  PlainOutput out(capture.writeFd(), 80);
  out.print(repeat(59, '.'), false);  // column 60: 21 left
  out.print(repeat(25, 'A'), false);
  EXPECT_EQ(capture.take(), repeat(59, '.') + "\r\n" + repeat(25, 'A'));

  // The 25 letters leave the column at 26 with 55 left, where the 59 dots would cause a break of
  // their own; this line end goes back to column 1.
  out.print("", true);
  out.print(repeat(59, '.'), false);
  out.print(repeat(21, 'B'), false);
  EXPECT_EQ(capture.take(), "\r\n" + repeat(59, '.') + repeat(21, 'B'));
  EXPECT_EQ(out.column(), 81u);

  out.print("C", false);  // no room left past W
  EXPECT_EQ(capture.take(), "\r\nC");
  out.print("", false);  // an empty text always fits
  EXPECT_EQ(capture.take(), "");
}

TEST(PlainOutput, FitRuleUsesTheDisplayWidthAndIgnoresLongTextsFromColumnOne) {
  Capture capture;
  PlainOutput out(capture.writeFd(), 100);
  out.print(repeat(150, 'x'), false);  // from column 1: written as it is
  out.print("y", false);               // column 151: no room
  EXPECT_EQ(capture.take(), repeat(150, 'x') + "\r\ny");
  out.print(repeat(99, 'z'), false);  // column 2, 99 left: fits exactly
  EXPECT_EQ(capture.take(), repeat(99, 'z'));
}

TEST(PlainOutput, TheResponseLineBreaksBeforeALongResponse) {
  Capture capture;
  PlainOutput out(capture.writeFd(), 80);
  out.print("Modem Response:  ", false);
  // The 17 characters of the label lead to column 18, which leaves 63 of 80: one too few for 64.
  out.print(repeat(64, 'R'), true);
  EXPECT_EQ(capture.take(), "Modem Response:  \r\n" + repeat(64, 'R') + "\r\n");
}

TEST(PlainOutput, CarriageReturnInTheTextResetsTheColumn) {
  Capture capture;
  PlainOutput out(capture.writeFd(), 80);
  // Without the reset the column would be 71 with 10 left, and the 20 characters below would get a
  // second line end.
  out.print(repeat(70, '.') + "\r", false);
  out.print(repeat(20, 'x'), false);  // column 1 again: no extra line end
  EXPECT_EQ(capture.take(), repeat(70, '.') + "\r\n" + repeat(20, 'x'));
}

TEST(PlainOutput, OtherBytesPassUnchanged) {
  Capture capture;
  PlainOutput out(capture.writeFd(), 80);
  const std::string bytes("\x01\x1b\t\x7f\xff", 5);
  out.print(bytes, false);
  EXPECT_EQ(capture.take(), bytes);
}

TEST(PlainOutput, WritesToAFile) {
  char name[] = "/tmp/plain_output_testXXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  {
    PlainOutput out(fd, 80);
    out.print("line one", true);
    out.print("two", false);
  }
  std::string bytes(64, '\0');
  // Reads from offset 0 explicitly, since the writes have moved the descriptor's own offset to the
  // end of the file.
  ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
  ASSERT_GE(n, 0);
  bytes.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(bytes, "line one\r\ntwo");
  ::close(fd);
  ::unlink(name);
}

TEST(PlainOutput, LargeTextsAreWrittenWhole) {
  Capture capture;
  PlainOutput out(capture.writeFd(), 80);
  const std::string big(32767, 'q');
  out.print(big, true);  // a pipe holds 64 KiB by default
  EXPECT_EQ(capture.take(), big + "\r\n");
}

TEST(PlainOutput, AClosedPipeEndsTheRunQuietly) {
  auto previous = std::signal(SIGPIPE, SIG_IGN);  // as main does
  Capture capture;
  capture.closeReadEnd();
  PlainOutput out(capture.writeFd(), 80);
  try {
    out.print("nobody reads this", true);
    ADD_FAILURE() << "no RunEnd";
  } catch (const RunEnd& end) {
    // 128 + 13, the status a shell reports for a process killed by SIGPIPE.
    EXPECT_EQ(end.status, 141);
  }
  std::signal(SIGPIPE, previous);
}

TEST(PlainOutput, HeldLinesGoOutInOneWriteAtTheRelease) {
  auto previous = std::signal(SIGPIPE, SIG_IGN);  // as main does
  Capture capture;
  PlainOutput out(capture.writeFd(), 80);
  out.hold();
  out.print("", true);
  out.print("Attempt", false);
  out.print(" FAILED !!", false);
  // Two line ends: one for the carriage return, one for the flag.
  out.print("\r", true);
  EXPECT_EQ(capture.take(), "") << "written while held";
  // The column follows the text while it is held, not when it is written.
  EXPECT_EQ(out.column(), 1u);
  out.release();
  EXPECT_EQ(capture.take(), "\r\nAttempt FAILED !!\r\n\r\n");
  out.print("next", true);
  EXPECT_EQ(capture.take(), "next\r\n") << "still held after the release";

  // A reader gone while the lines were held ends the run at the release.
  out.hold();
  out.print("nobody reads this", true);
  capture.closeReadEnd();
  try {
    out.release();
    ADD_FAILURE() << "no RunEnd";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status, 141);
  }
  std::signal(SIGPIPE, previous);
}

TEST(PlainOutput, OtherWriteErrorsEndTheRunWithTheError) {
  // On Linux every write to this device fails with ENOSPC.
  int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  PlainOutput out(fd, 80);
  try {
    out.print("disk full", true);
    ADD_FAILURE() << "a lost line passed for one written";
  } catch (const OutputFailed& failure) {
    EXPECT_EQ(failure.error, ENOSPC);
  }
  ::close(fd);
}

TEST(PlainOutput, ANonBlockingDescriptorStillGetsEveryByte) {
  Capture capture;
  int flags = ::fcntl(capture.writeFd(), F_GETFL);
  ::fcntl(capture.writeFd(), F_SETFL, flags | O_NONBLOCK);
  // Shrink the pipe so a write must wait; a reader thread drains it.
  ::fcntl(capture.writeFd(), F_SETPIPE_SZ, 4096);
  PlainOutput out(capture.writeFd(), 80);
  std::string received;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (;;) {
      std::string chunk = capture.take();
      received += chunk;
      if (!chunk.empty()) continue;
      // Checked only after an empty read, so the reader does not quit while it is still finding
      // data.
      if (done) break;
      ::usleep(1000);
    }
  });
  const std::string big(20000, 'n');
  out.print(big, false);
  done = true;
  reader.join();
  // Picks up bytes written between the reader's last empty read and its look at the flag. The join
  // comes first because both threads append to the same string.
  received += capture.take();
  EXPECT_EQ(received, big);
  // The descriptor must keep its non-blocking mode: waiting for room may not be done by switching
  // it off for good.
  EXPECT_EQ(::fcntl(capture.writeFd(), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
}

}  // namespace
}  // namespace modemcheck
