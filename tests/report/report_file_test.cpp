// The report file: replaced whole through a temporary beside it, never half written; what is not a
// regular file written through and never replaced; a place that cannot take it found before the
// run; a write that cannot finish given up at the run's deadline.

#include "report/report_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "clock/held_wait.h"

namespace modemcheck {
namespace {

namespace fs = std::filesystem;

// Drives ReportFile against real files, links, FIFOs and device nodes, mostly in a temporary
// directory that SetUp makes and TearDown removes with its contents. The calls go prepare, write,
// commit, and each returns an empty optional on success or the reason for a failure, so
// ASSERT_FALSE on a step means it worked. The tests then judge the result from outside, by
// contents, inode, mode and the number of directory entries, which would show a temporary left
// behind.
class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/mc-report-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file that cannot be opened reads as an empty string, the same as an empty file, so compare
  // with text that is not empty.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Counts direct entries, hidden names included; a link counts as one.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  // Stops at the first step that gives a reason. The ReportFile is destroyed on return, so callers
  // see the directory after its cleanup.
  static std::optional<std::string> writeWhole(const fs::path& path, std::string_view text) {
    ReportFile file(path.string());
    if (auto why = file.prepare()) return why;
    if (auto why = file.write(text)) return why;
    return file.commit();
  }

  fs::path dir_;
};

TEST_F(ReportFileTest, ReplacesTheFileWholeAndLeavesNothingBeside) {
  const fs::path path = dir_ / "report.json";
  // The unnamed stream closes at the end of this statement, so the old text is on disk before
  // prepare runs.
  std::ofstream(path) << "an older and much longer report that must not show through";
  {
    ReportFile file(path.string());
    ASSERT_FALSE(file.prepare());
    ASSERT_FALSE(file.write("a first text, longer than the second"));
    // A second write replaces the first. Being shorter, it would show a tail of the first text if
    // the two were laid over each other or joined.
    ASSERT_FALSE(file.write("{}\n"));
    EXPECT_EQ(contents(path), "an older and much longer report that must not show through")
        << "nothing shows before the commit";
    ASSERT_FALSE(file.commit());
    EXPECT_EQ(contents(path), "{}\n");
    // Counted while the object still lives, so commit itself must have removed the temporary, not
    // the destructor.
    EXPECT_EQ(entries(), 1u);
  }
  {
    // The block ends without a commit, so the checks after it see what the destructor leaves.
    ReportFile abandoned(path.string());
    ASSERT_FALSE(abandoned.prepare());
    ASSERT_FALSE(abandoned.write("never committed"));
  }
  EXPECT_EQ(contents(path), "{}\n");
  EXPECT_EQ(entries(), 1u) << "a file prepared and never committed leaves nothing behind";
}

TEST_F(ReportFileTest, ReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path target = dir_ / "elsewhere";
  std::ofstream(target) << "keep";
  const fs::path path = dir_ / "report.json";
  fs::create_symlink(target, path);
  ASSERT_FALSE(writeWhole(path, "{}\n"));
  EXPECT_EQ(contents(target), "keep");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(contents(path), "{}\n");
}

TEST_F(ReportFileTest, GivesTheFileTheModeOfAnyNewFile) {
  // The mask belongs to the whole process, so it is fixed here and put back after the write. A new
  // file asked for with 0666 gets 0666 & ~022 = 0644.
  const mode_t previous = umask(022);
  const fs::path path = dir_ / "report.json";
  ASSERT_FALSE(writeWhole(path, "{}\n"));
  umask(previous);
  struct stat found {};
  ASSERT_EQ(stat(path.c_str(), &found), 0);
  EXPECT_EQ(found.st_mode & 0777, 0644u);
}

TEST_F(ReportFileTest, FindsAPlaceThatCannotTakeTheReport) {
  EXPECT_TRUE(ReportFile((dir_ / "missing" / "report.json").string()).prepare());
  EXPECT_TRUE(ReportFile(dir_.string()).prepare()) << "a directory";
  EXPECT_TRUE(ReportFile(dir_.string() + "/").prepare());
  EXPECT_FALSE(ReportFile("-").prepare()) << "standard output";
  EXPECT_EQ(entries(), 0u);
}

// A null device, a FIFO with a reader and our link to either get the text through them, and stay
// what they were: never replaced by a file, emptied or given other permissions.
TEST_F(ReportFileTest, WritesThroughDevicesAndFifosNeverReplacingThem) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> layout;
    // The path given to ReportFile; in the link cases it differs from the node behind it.
    const char* named;
    const char* node;  // what must stay as it was
  };
  auto null = [](const fs::path& dir) {
    // Making a device node needs privilege. A failed ASSERT here leaves only the lambda; the lstat
    // in the loop then ends the test.
    ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  };
  auto fifo = [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0); };
  const std::vector<Case> cases = {
      {"a null device", null, "null", "null"},
      {"our link to a null device",
       [&](const fs::path& dir) {
         null(dir);
         fs::create_symlink("null", dir / "report.json");
       },
       "report.json", "null"},
      {"a FIFO with a reader", fifo, "fifo", "fifo"},
      {"our link to a FIFO with a reader",
       [&](const fs::path& dir) {
         fifo(dir);
         fs::create_symlink("fifo", dir / "report.json");
       },
       "report.json", "fifo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty directory, or the second mknod of the same name would fail because
    // it exists.
    TearDown();
    SetUp();
    c.layout(dir_);
    struct stat before {};
    ASSERT_EQ(::lstat((dir_ / c.node).c_str(), &before), 0);
    const std::size_t present = entries();
    // O_NONBLOCK lets the read end open with no writer yet. It must be open before the commit,
    // which fails on a FIFO without a reader.
    const int reader =
        S_ISFIFO(before.st_mode) ? ::open((dir_ / c.node).c_str(), O_RDONLY | O_NONBLOCK) : -1;
    ReportFile file((dir_ / c.named).string(), 0644, "the metrics file");
    ASSERT_FALSE(file.prepare());
    ASSERT_FALSE(file.write("first\n"));
    ASSERT_FALSE(file.write("{}\n")) << "written again with what it must say now";
    ASSERT_FALSE(file.commit());
    if (reader >= 0) {
      char got[64] = {};
      // Exactly the 3 bytes of the last text: had the first write gone straight through, its 6
      // bytes would arrive too, 9 in all.
      EXPECT_EQ(::read(reader, got, sizeof got), 3);
      EXPECT_STREQ(got, "{}\n");
      ::close(reader);
    }
    struct stat after {};
    ASSERT_EQ(::lstat((dir_ / c.node).c_str(), &after), 0);
    // A file renamed over the node would have another inode, even with the same name and mode.
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
    EXPECT_EQ(after.st_mode, before.st_mode) << "another kind or other permissions";
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_TRUE(fs::is_symlink(dir_ / c.named) || std::string(c.named) == c.node);
    EXPECT_EQ(entries(), present) << "a temporary file was left beside it";
  }
}

TEST_F(ReportFileTest, RefusesWhatCannotTakeAReportBeforeTheRun) {
  ASSERT_EQ(::mknod((dir_ / "disk").c_str(), S_IFBLK | 0600, ::makedev(7, 250)), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir_ / "socket").c_str());
  // bind creates the socket's name in the directory, and closing the descriptor does not remove
  // it, so prepare still finds a socket there.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(listener);
  const std::pair<std::string, std::string> refused[] = {
      {(dir_ / "disk").string(), " is a block device"},
      {(dir_ / "socket").string(), " is a socket"},
      {"/dev/mc-no-such-node", " is in /dev or /proc, where no file is replaced"},
      {"/proc/self/mc-no-such-file", " is in /dev or /proc, where no file is replaced"},
  };
  for (const auto& [path, why] : refused) {
    SCOPED_TRACE(path);
    auto unusable = ReportFile(path).prepare();
    ASSERT_TRUE(unusable);
    EXPECT_EQ(*unusable, "'" + path + "'" + why);
  }
  EXPECT_EQ(entries(), 2u) << "something was made beside them";
}

// A FIFO is opened without blocking: with no reader by the time the report is written, it is not
// written (and the run is not held).
TEST_F(ReportFileTest, AFifoWithNoReaderIsNotWritten) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ReportFile file((dir_ / "fifo").string());
  ASSERT_FALSE(file.prepare());
  ASSERT_FALSE(file.write("{}\n"));
  // prepare and write both succeed without a reader; the lack of one is reported only here.
  auto lost = file.commit();
  ASSERT_TRUE(lost);
  EXPECT_EQ(*lost,
            "cannot write the report '" + (dir_ / "fifo").string() + "': the FIFO has no reader");
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
}

// A reader that takes nothing holds the write, which is given up at the deadline: the run ends on
// time, and says the report was not written.
TEST_F(ReportFileTest, GivesUpAWriteThatHasNotFinishedAtTheDeadline) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const int reader = ::open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ReportFile file((dir_ / "fifo").string());
  ASSERT_FALSE(file.prepare());
  const double start = heldWaitNow();
  // 1 << 20 is 1048576 bytes, more than a Linux pipe holds by default (65536), so the write cannot
  // finish while nobody reads. The deadline is a point on heldWaitNow's clock, not a duration.
  ASSERT_FALSE(file.write(std::string(1 << 20, ' '), start + 0.3));
  auto lost = file.commit();
  const double waited = heldWaitNow() - start;
  ::close(reader);
  ASSERT_TRUE(lost);
  EXPECT_NE(lost->find("had not finished at the run's bound"), std::string::npos) << *lost;
  // The deadline falls 0.3 s after the start; the wider limit allows for a slow machine and still
  // catches a write that ignores it.
  EXPECT_LT(waited, 2.0);
}

}  // namespace
}  // namespace modemcheck
