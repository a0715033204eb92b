// Reading the system's small text files line by line and word by word, as the console, lock
// holder and udev code do with /proc/consoles, /proc/locks, /proc/self/stat and DEVLINKS.

#include "process/text_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace modemcheck {
namespace {

class TextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/modemcheck_text_file.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Binary mode keeps the bytes exactly as given. Each call overwrites the same file, so a path
  // kept from an earlier call leads to the new content.
  std::string write(const std::string& content) {
    std::string path = (dir_ / "file").string();
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    return path;
  }

  std::filesystem::path dir_;
};

// Collects the lines as strings of their own, since a string_view owns nothing. The callback
// returns true each time to ask for the next line.
std::vector<std::string> linesOf(const std::string& path, std::size_t longest = 64 * 1024) {
  std::vector<std::string> lines;
  forEachLine(
      path,
      [&lines](std::string_view line) {
        lines.emplace_back(line);
        return true;
      },
      longest);
  return lines;
}

TEST_F(TextFile, GivesEachLineWithoutItsEnd) {
  // A 4096-byte block boundary falls inside the long line: it must come out whole.
  const std::string across(5000, 'x');
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"lines with ends", "ttyS0 -W- 4:64\ntty0 -WU 4:1\n", {"ttyS0 -W- 4:64", "tty0 -WU 4:1"}},
      {"no end on the last", "one\ntwo", {"one", "two"}},
      {"empty lines kept", "\n\nthree\n", {"", "", "three"}},
      {"an empty file", "", {}},
      {"a line across blocks", "a\n" + across + "\nb\n", {"a", across, "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linesOf(write(c.content)), c.lines) << c.what;
  }
}

TEST_F(TextFile, CutsAnOverLongLineAndGoesOn) {
  const std::string path = write(std::string(10000, 'y') + "\nnext\n");
  // Of the 10000 characters the first 100 come out as the line and the other 9900 are dropped up
  // to the line end. "next" is therefore the second line, not a further piece of the first.
  EXPECT_EQ(linesOf(path, 100), (std::vector<std::string>{std::string(100, 'y'), "next"}));
}

TEST_F(TextFile, StopsWhenAskedAndTellsAMissingFile) {
  const std::string path = write("first\nsecond\nthird\n");
  int seen = 0;
  // The callback returns true for the first line and false for the second, so "third" is not
  // delivered. Stopping early still gives true; the false for the missing file below means that it
  // could not be read.
  EXPECT_TRUE(forEachLine(path, [&seen](std::string_view) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(firstLineOf(path), "first");
  EXPECT_FALSE(forEachLine((dir_ / "none").string(), [](std::string_view) { return true; }));
  // A missing file is just an empty string here, so a caller that must notice it needs the result
  // of forEachLine.
  EXPECT_EQ(firstLineOf((dir_ / "none").string()), "");
}

// A run of blanks separates only once, and blanks at either end add no empty word, so text made of
// blanks alone gives an empty list, as empty text does.
TEST(Words, SplitAtEveryKindOfBlank) {
  struct Case {
    const char* text;
    std::vector<std::string_view> words;
  } cases[] = {
      {"tty0 ttyS0", {"tty0", "ttyS0"}},
      {"  1: FLOCK\tADVISORY  WRITE 42 00:05:7 0 EOF\n",
       {"1:", "FLOCK", "ADVISORY", "WRITE", "42", "00:05:7", "0", "EOF"}},
      {"", {}},
      {" \t\n", {}},
      {"one", {"one"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wordsOf(c.text), c.words) << '"' << c.text << '"';
}

}  // namespace
}  // namespace modemcheck
