// The log's writer: lines reach the file whole and in order off the run's path; a writer that
// falls behind cuts the log at a whole line, a reader that does not keep up loses it from a
// line, and the run's end waits for the writer no longer than its bound.

#include "trace/log_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "clock/held_wait.h"

namespace modemcheck {
namespace {

namespace fs = std::filesystem;

class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mc-log-writer.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string contents(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string line(int number) {
    return "line " + std::to_string(number) + " " + std::string(90, 'x') + "\n";
  }

  std::string dir_;
};

TEST_F(LogWriterTest, WritesEveryLineInOrderByTheRunsEnd) {
  const std::string path = dir_ + "/run.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    FileLogSink sink(fd);
    for (int i = 1; i <= 5000; ++i) {
      ASSERT_EQ(sink.write(line(i)), 0) << i;
      expected += line(i);
    }
    EXPECT_FALSE(sink.finish(heldWaitNow() + 30));
  }
  EXPECT_EQ(contents("run.log"), expected);
}

// A writer held up (here by a pipe nobody reads, as a stalled disk would) fills the queue: the
// log is cut at the first line that does not fit whole, and the end of the run waits for the
// writer only until its bound.
TEST_F(LogWriterTest, AWriterThatFallsBehindCutsTheLogAndIsGivenUpAtTheBound) {
  int held[2];
  ASSERT_EQ(::pipe2(held, O_NONBLOCK), 0);
  // Full already: the writer's first write waits for a reader that never comes.
  const std::string filler(4096, 'f');
  while (::write(held[1], filler.data(), filler.size()) > 0) {
  }
  ::fcntl(held[1], F_SETFL, 0);
  FileLogSink sink(held[1], 4096);
  int cutAt = 0;
  for (int i = 1; i <= 5000 && cutAt == 0; ++i) {
    if (sink.write(line(i)) != 0) cutAt = i;
  }
  ASSERT_GT(cutAt, 0) << "the queue took everything from a writer that wrote nothing";
  EXPECT_NE(sink.write(line(cutAt + 1)), 0) << "a line after the cut was queued";
  const double start = heldWaitNow();
  auto loss = sink.finish(start + 0.3);
  const double waited = heldWaitNow() - start;
  ASSERT_TRUE(loss);
  EXPECT_EQ(loss->fromLine, cutAt);
  EXPECT_NE(loss->why.find("behind"), std::string::npos) << loss->why;
  EXPECT_GE(waited, 0.29);
  EXPECT_LT(waited, 2.0) << "the end of the run waited past its bound";
  // The writer was given up: once it is gone, the pipe's reader comes to the pipe's end.
  ::close(held[1]);
  char buffer[4096];
  ssize_t got = -1;
  for (int tries = 0; tries < 2000 && got != 0; ++tries) {
    got = ::read(held[0], buffer, sizeof buffer);
    if (got < 0) ::usleep(1000);
  }
  ::close(held[0]);
  EXPECT_EQ(got, 0) << "the writer still holds the file";
}

// A FIFO is written through without waiting: the first line its reader leaves no room for loses
// the log from that line; the lines before it are whole.
TEST_F(LogWriterTest, AFifoWhoseReaderDoesNotKeepUpLosesTheLogFromALine) {
  const std::string path = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FileLogSink sink(fd);
  for (int i = 1; i <= 2000; ++i) ASSERT_EQ(sink.write(line(i)), 0) << i;
  auto loss = sink.finish(heldWaitNow() + 30);
  ASSERT_TRUE(loss);
  EXPECT_EQ(loss->why, "its reader did not take a line at once");
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(reader);
  ASSERT_GT(loss->fromLine, 1);
  std::string whole;
  for (int i = 1; i < loss->fromLine; ++i) whole += line(i);
  EXPECT_EQ(got.substr(0, whole.size()), whole);
  EXPECT_LT(got.size(), whole.size() + line(1).size()) << "a line after the loss was written";
}

}  // namespace
}  // namespace modemcheck
