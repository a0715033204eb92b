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

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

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
  std::ofstream(path) << "an older and much longer report that must not show through";
  {
    ReportFile file(path.string());
    ASSERT_FALSE(file.prepare());
    ASSERT_FALSE(file.write("a first text, longer than the second"));
    ASSERT_FALSE(file.write("{}\n"));
    EXPECT_EQ(contents(path), "an older and much longer report that must not show through")
        << "nothing shows before the commit";
    ASSERT_FALSE(file.commit());
    EXPECT_EQ(contents(path), "{}\n");
    EXPECT_EQ(entries(), 1u);
  }
  {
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

}  // namespace
}  // namespace modemcheck
