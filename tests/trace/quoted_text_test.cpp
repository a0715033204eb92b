// The quoting of bytes in log lines and the splitting of a line into its words: whatever bytes a
// modem sent must come back exactly, and a line the log never writes must be refused.

#include "trace/quoted_text.h"

#include <gtest/gtest.h>

#include "trace/log_tokens.h"

namespace modemcheck {
namespace {

TEST(QuotedText, EveryByteComesBackAndNoneIsRaw) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  std::string quoted = quoteBytes(all);
  for (char c : quoted) {
    // Where char is signed, bytes from 0x80 up would be negative and the printed number
    // misleading.
    auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << "raw byte " << int(byte) << " in the log";
  }
  EXPECT_EQ(unquoteBytes(quoted), all);
}

TEST(QuotedText, ReadableForAPerson) {
  EXPECT_EQ(quoteBytes("AT\r"), "\"AT\\r\"");
  EXPECT_EQ(quoteBytes("\r\nOK\r\n"), "\"\\r\\nOK\\r\\n\"");
  // The length is given because the leading NUL would otherwise end the string at once.
  EXPECT_EQ(quoteBytes(std::string("\0\x1b\xff", 3)), "\"\\x00\\x1b\\xff\"");
  EXPECT_EQ(quoteBytes("say \"hi\" \\"), "\"say \\\"hi\\\" \\\\\"");
}

TEST(QuotedText, RefusesWhatTheLogNeverWrites) {
  // In order: missing quotes, an unknown escape, \x with one digit, \x with a non-hex digit, a
  // closing quote that is itself escaped, a bare quote inside, a raw tab and raw bytes above 0x7e.
  const char* const kBad[] = {
      "",         "\"",        "AT",     "\"AT",     "AT\"",   "\"\\q\"",
      "\"\\x4\"", "\"\\xg0\"", "\"\\\"", "\"a\"b\"", "\"\t\"", "\"\xc3\xa9\"",
  };
  for (const char* text : kBad) EXPECT_FALSE(unquoteBytes(text)) << text;
}

TEST(LogTokens, SplitsBareAndQuotedWords) {
  std::string error;
  auto words = splitLogLine("COM2 send \"AT &F\\r\"  x=1", error);
  ASSERT_TRUE(words) << error;
  // The space inside the quotes does not split the word, and the two spaces before x=1 add no
  // empty one.
  ASSERT_EQ(words->size(), 4u);
  EXPECT_EQ((*words)[0].text, "COM2");
  EXPECT_FALSE((*words)[0].quoted);
  EXPECT_EQ((*words)[2].text, "AT &F\r");
  EXPECT_TRUE((*words)[2].quoted);
  EXPECT_EQ((*words)[3].text, "x=1");
}

TEST(LogTokens, RefusesDamagedLines) {
  struct Case {
    const char* line;
    const char* error;
  };
  // In the second case the final quote is escaped, so it belongs to the text and the word stays
  // open.
  const Case kCases[] = {
      {"send \"AT", "not closed"},        {"send \"AT\\\"", "not closed"},
      {"send \"AT\"x", "no space after"}, {"send a\"b", "a quote inside"},
      {"send \"\\z\"", "never writes"},
  };
  for (const Case& c : kCases) {
    std::string error;
    EXPECT_FALSE(splitLogLine(c.line, error)) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
  }
}

}  // namespace
}  // namespace modemcheck
