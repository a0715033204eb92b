// The report file: replaced whole through a temporary beside it, never half written, and a place
// that cannot take it is found before the run.

#include "report/report_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace modemcheck {
namespace {

namespace fs = std::filesystem;

// Exercises ReportFile on a real directory that is new for each test, so counting its entries
// shows whatever a check or a write left there. checkWritable() and write() both give a result
// that is true on failure: ASSERT_FALSE here means success.
class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array, and dir_ can take the
    // name only after the call.
    char pattern[] = "/tmp/mc-report-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The empty braces make the end iterator. Subdirectories are not entered, and a link counts as
  // one entry.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

TEST_F(ReportFileTest, ReplacesTheFileWholeAndLeavesNothingBeside) {
  const fs::path path = dir_ / "report.json";
  // The unnamed stream closes at the end of the statement, so the old text is on disk before the
  // check.
  std::ofstream(path) << "an older and much longer report that must not show through";
  ReportFile file(path.string());
  ASSERT_FALSE(file.checkWritable());
  EXPECT_EQ(entries(), 1u) << "the check leaves no temporary behind";
  ASSERT_FALSE(file.write("{}\n"));
  EXPECT_EQ(contents(path), "{}\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReportFileTest, ReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path target = dir_ / "elsewhere";
  std::ofstream(target) << "keep";
  const fs::path path = dir_ / "report.json";
  fs::create_symlink(target, path);
  ASSERT_FALSE(ReportFile(path.string()).write("{}\n"));
  EXPECT_EQ(contents(target), "keep");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(contents(path), "{}\n");
}

TEST_F(ReportFileTest, GivesTheFileTheModeOfAnyNewFile) {
  // A fixed mask makes the expected mode independent of the caller's: 0666 without 022 is 0644.
  const mode_t previous = umask(022);
  const fs::path path = dir_ / "report.json";
  ASSERT_FALSE(ReportFile(path.string()).write("{}\n"));
  umask(previous);
  struct stat found {};
  ASSERT_EQ(stat(path.c_str(), &found), 0);
  EXPECT_EQ(found.st_mode & 0777, 0644u);
}

TEST_F(ReportFileTest, FindsAPlaceThatCannotTakeTheReport) {
  EXPECT_TRUE(ReportFile((dir_ / "missing" / "report.json").string()).checkWritable());
  EXPECT_TRUE(ReportFile(dir_.string()).checkWritable()) << "a directory";
  EXPECT_TRUE(ReportFile(dir_.string() + "/").checkWritable());
  EXPECT_FALSE(ReportFile("-").checkWritable()) << "standard output";
  // The failed checks must not create "missing" either.
  EXPECT_EQ(entries(), 0u);
}

}  // namespace
}  // namespace modemcheck
