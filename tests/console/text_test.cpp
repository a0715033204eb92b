/*
 * Checks the helpers that read, search, cut and join text, and the fatal errors they throw. Good
 * input is compared with expected results, while impossible input must throw FatalError: code 6
 * for a number outside the signed 32-bit range, code 5 for a bad argument. The last two tests pin
 * down the error's address, which follows the call site but not the build directory.
 */
#include "console/model/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/model/fatal_error.h"

namespace modemcheck {
namespace {

TEST(TextValue, ReadsTheLeadingWholeNumber) {
  struct Case {
    std::string text;
    double value;
  };
  // Leading blanks, tabs and line feeds are skipped, and a sign counts only with a digit right
  // behind it, so "- 3" gives 0. Reading stops at the first other character: "4 2" gives 4 and
  // "1E3" gives 1.
  const Case cases[] = {
      {"7", 7},
      {"A", 0},
      {" ", 0},
      {"+", 0},
      {"-", 0},
      {std::string("\0H", 2), 0},  // a cursor key
      {" 42", 42},
      {"\t\n 42", 42},
      {"4 2", 4},
      {"-3", -3},
      {"- 3", 0},
      {"12abc", 12},
      {"1.9", 1},
      {"1E3", 1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648.0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(textValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextValue, OutOfRangeIsFatalErrorSix) {
  // One past each end of the range, then a number too long for any integer type, which must not
  // wrap round.
  for (const std::string& text :
       {std::string("2147483648"), std::string("-2147483649"), std::string(5000, '9')}) {
    try {
      textValue(text);
      FAIL() << text;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.code, 6);
    }
  }
}

TEST(TextOperations, FollowTheirRules) {
  EXPECT_EQ(charText(13), "\r");
  EXPECT_EQ(charText(255), "\xff");
  // The byte must come back as 200 even where char is signed and would hold it as -56.
  EXPECT_EQ(firstCode("\xc8x"), 200);
  // Positions count from 1, which leaves 0 free to mean "not found".
  EXPECT_EQ(textPosition("NO CARRIER", "CARRIER"), 4u);
  EXPECT_EQ(textPosition("ok", "OK"), 0u) << "capitals and small letters differ";
  EXPECT_EQ(textPosition("", "OK"), 0u);
  EXPECT_EQ(textPosition("O", "OK"), 0u);
  EXPECT_EQ(leftPart("ABC", 0), "");
  EXPECT_EQ(leftPart("ABC", 2), "AB");
  EXPECT_EQ(leftPart("ABC", 9), "ABC");
  EXPECT_EQ(joinText("AT", "\r"), "AT\r");
}

TEST(TextOperations, ImpossibleArgumentsAreFatalErrorFive) {
  // Exactly at the limit: one more character must fail, while joining an empty text still
  // succeeds.
  std::string longest(kMaxTextLength, 'x');
  const std::function<void()> calls[] = {
      [] { charText(256); },           [] { charText(-1); },
      [] { firstCode(""); },           [] { leftPart("ABC", -1); },
      [&] { joinText(longest, "y"); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.code, 5);
    }
  }
  EXPECT_NO_THROW(joinText(longest, ""));
}

TEST(FatalErrorAddress, IsStablePerCallSite) {
  auto siteA = [] {
    try {
      leftPart("", -1);
    } catch (const FatalError& e) {
      return e.address;
    }
    return 0u;
  };
  auto siteB = [] {
    try {
      leftPart("", -1);
    } catch (const FatalError& e) {
      return e.address;
    }
    return 0u;
  };
  EXPECT_EQ(siteA(), siteA()) << "the same call site gives the same address";
  EXPECT_NE(siteA(), siteB()) << "two call sites give two addresses";
}

// The same source built in another directory, or with its path mapped for a reproducible build,
// must report the same address: users quote it.
TEST(FatalErrorAddress, DoesNotDependOnWhereTheSourceWasBuilt) {
  auto addressOf = [](const char* file, unsigned line) {
    try {
      raiseFatalError(5, CallSite{file, line});
    } catch (const FatalError& e) {
      return e.address;
    }
    return 0u;
  };
  const auto here = addressOf("src/console/model/text.cpp", 57);
  EXPECT_EQ(addressOf("/home/dev/modemcheck/src/console/model/text.cpp", 57), here);
  EXPECT_EQ(addressOf("./src/console/model/text.cpp", 57), here);
  EXPECT_EQ(addressOf("/build/modemcheck-1.0.0/src/console/model/text.cpp", 57), here);
  EXPECT_NE(addressOf("src/console/model/text.cpp", 58), here);
  EXPECT_NE(addressOf("src/console/model/texts.cpp", 57), here);
}

}  // namespace
}  // namespace modemcheck
