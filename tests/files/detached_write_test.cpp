// Writes left to a child process: done whole (from the start of a file, synced), failed with the
// child's errno, or given up at the deadline or after a stretch without progress, with the
// caller back on time and the child gone.

#include "files/detached_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "clock/held_wait.h"

namespace modemcheck {
namespace {

namespace fs = std::filesystem;

constexpr double kNone = INFINITY;

class DetachedWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mc-detached-write.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string contents(const std::string& path) const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

TEST_F(DetachedWriteTest, WritesAFileFromItsStartInPlaceOfWhatItHeld) {
  const std::string path = dir_ + "/report";
  std::ofstream(path) << "an older and much longer text that must not show through";
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 0, SEEK_END) > 0, true);
  const DetachedWrite done =
      writeDetached(fd, "{}\n", {.fromStart = true, .sync = true}, heldWaitNow() + 30, kNone);
  ::close(fd);
  EXPECT_EQ(done.ended, DetachedWrite::Ended::written);
  EXPECT_EQ(contents(path), "{}\n");
}

TEST_F(DetachedWriteTest, TellsTheErrorOfTheChildsWrite) {
  const std::string path = dir_ + "/read-only";
  std::ofstream(path) << "x";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const DetachedWrite done = writeDetached(fd, "text", {}, kNone, kNone);
  ::close(fd);
  EXPECT_EQ(done.ended, DetachedWrite::Ended::failed);
  EXPECT_EQ(done.error, EBADF);
}

// A non-blocking FIFO whose reader is slow is written whole all the same: the child waits for
// room where the caller could not. The reader is a program of its own, so that no thread of the
// test lives on in the child.
TEST_F(DetachedWriteTest, WritesAFifoWholeForASlowReader) {
  const std::string path = dir_ + "/fifo";
  const std::string out = dir_ + "/read";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const char* script =
      "import sys, time\n"
      "with open(sys.argv[1], 'rb') as fifo, open(sys.argv[2], 'wb') as out:\n"
      "    while chunk := fifo.read1(8192):\n"
      "        out.write(chunk)\n"
      "        time.sleep(0.001)\n";
  const char* argv[] = {"python3", "-c", script, path.c_str(), out.c_str(), nullptr};
  pid_t reader = -1;
  ASSERT_EQ(::posix_spawnp(&reader, "python3", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  int fd = -1;
  for (int tries = 0; tries < 5000 && fd < 0; ++tries) {
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ::usleep(1000);
  }
  ASSERT_GE(fd, 0) << "the reader did not open the FIFO";
  const std::string text(300000, 'r');
  const DetachedWrite done = writeDetached(fd, text, {}, heldWaitNow() + 30, 5.0);
  ::close(fd);
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_EQ(done.ended, DetachedWrite::Ended::written);
  EXPECT_EQ(contents(out), text);
}

// A reader that takes nothing holds the child: it is given up at the deadline, or after the
// patience without progress, and the caller is back by then.
TEST_F(DetachedWriteTest, GivesUpAChildThatCannotFinish) {
  struct Case {
    const char* what;
    double deadlineIn;
    double patience;
    DetachedWrite::Ended ended;
  };
  const Case cases[] = {
      {"at the deadline", 0.3, kNone, DetachedWrite::Ended::late},
      {"without progress, with no deadline", kNone, 0.3, DetachedWrite::Ended::stalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int held[2];
    ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
    const double start = heldWaitNow();
    const DetachedWrite done =
        writeDetached(held[1], std::string(1 << 20, 'x'), {}, start + c.deadlineIn, c.patience);
    const double waited = heldWaitNow() - start;
    EXPECT_EQ(done.ended, c.ended);
    EXPECT_GE(waited, 0.29);
    EXPECT_LT(waited, 2.0) << "the caller waited past its bound";
    // The child is gone: with our end closed, its reader comes to the pipe's end.
    ::close(held[1]);
    ::fcntl(held[0], F_SETFL, O_NONBLOCK);
    char buffer[65536];
    ssize_t got = -1;
    for (int tries = 0; tries < 2000 && got != 0; ++tries) {
      got = ::read(held[0], buffer, sizeof buffer);
      if (got < 0) ::usleep(1000);
    }
    ::close(held[0]);
    EXPECT_EQ(got, 0) << "the child still holds the pipe";
  }
}

}  // namespace
}  // namespace modemcheck
