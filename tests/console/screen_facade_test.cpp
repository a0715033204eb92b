/*
 * Checks the screen facade, which passes clear, locate and print on to a display model and can
 * send printed text to a plain output instead. A locate is checked against the model's own size
 * before it changes the cursor; a bad row, column or visibility gives a FatalError with code 5 and
 * an address that depends on the call site. The tests act through the facade and then read the
 * model, or the pipe, to see where the effect went.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "console/model/fatal_error.h"
#include "console/model/screen_model.h"
#include "console/screen.h"
#include "console/terminal/plain_output.h"
#include "support/screen_text.h"

namespace modemcheck {
namespace {

using modemcheck::testing::trimmedRow;

// The fatal error code of a locate, or 0 when it succeeds.
int locateError(Screen& screen, int row, int column, std::optional<int> visibility = {}) {
  try {
    screen.screenLocate(row, column, visibility);
  } catch (const FatalError& error) {
    return error.code;
  }
  return 0;
}

TEST(ScreenFacade, LocateChecksRowColumnAndVisibility) {
  ScreenModel model(80, 25);
  Screen screen(model);
  EXPECT_EQ(locateError(screen, 25, 80), 0);
  EXPECT_EQ(model.row(), 25);
  EXPECT_EQ(model.column(), 80);
  EXPECT_EQ(locateError(screen, 1, 1), 0);
  EXPECT_EQ(locateError(screen, 1, 1, 0), 0);
  EXPECT_EQ(locateError(screen, 1, 1, 1), 0);

  // From here on, one argument of each call is just outside its range of 1 to 25, 1 to 80 or 0 to
  // 1.
  EXPECT_EQ(locateError(screen, 26, 1), 5);
  EXPECT_EQ(locateError(screen, 0, 5), 5);
  EXPECT_EQ(locateError(screen, 5, 81), 5);
  EXPECT_EQ(locateError(screen, 5, 0), 5);
  EXPECT_EQ(locateError(screen, -1, 5), 5);
  EXPECT_EQ(locateError(screen, 5, 5, 2), 5);
  EXPECT_EQ(locateError(screen, 5, 5, -1), 5);
}

TEST(ScreenFacade, AFailedLocateChangesNothing) {
  ScreenModel model(80, 25);
  Screen screen(model);
  screen.screenLocate(3, 4);
  // The visibility 1 is valid but the row is not; the cursor must stay hidden, so nothing may be
  // applied before all the checks pass.
  EXPECT_EQ(locateError(screen, 26, 1, 1), 5);
  // Here the place is valid and only the visibility is wrong, so a position set too early would
  // show as row 10.
  EXPECT_EQ(locateError(screen, 10, 10, 2), 5);
  EXPECT_EQ(model.row(), 3);
  EXPECT_EQ(model.column(), 4);
  EXPECT_FALSE(model.cursorVisible());
}

TEST(ScreenFacade, TheRangeFollowsTheDisplaySize) {
  ScreenModel model(100, 30);
  Screen screen(model);
  EXPECT_EQ(locateError(screen, 30, 100), 0);
  EXPECT_EQ(locateError(screen, 31, 1), 5);
  EXPECT_EQ(locateError(screen, 1, 101), 5);
}

TEST(ScreenFacade, TheErrorCarriesTheCallersLocation) {
  ScreenModel model(80, 25);
  Screen screen(model);
  auto addressOf = [&](CallSite where) {
    try {
      screen.screenLocate(0, 0, std::nullopt, where);
    } catch (const FatalError& error) {
      return error.address;
    }
    // Reached only if the locate throws nothing; both sites would then give 0 and the last check
    // would fail.
    return std::uint32_t{0};
  };
  const auto here = CallSite::current();
  const auto there = CallSite::current();
  EXPECT_EQ(addressOf(here), addressOf(here));
  EXPECT_NE(addressOf(here), addressOf(there));
}

TEST(ScreenFacade, VisibilityZeroHidesOneShowsAbsentKeeps) {
  ScreenModel model(80, 25);
  Screen screen(model);
  screen.screenLocate(4, 15, 0);
  EXPECT_FALSE(model.cursorVisible());
  screen.screenLocate(4, 15, 1);
  EXPECT_TRUE(model.cursorVisible());
  screen.screenLocate(5, 1);
  EXPECT_TRUE(model.cursorVisible());
  screen.screenLocate(5, 1, 0);
  EXPECT_FALSE(model.cursorVisible());
}

TEST(ScreenFacade, PrintAndClearActOnTheDisplay) {
  ScreenModel model(80, 25);
  Screen screen(model);
  EXPECT_EQ(&screen.display(), &model);
  screen.screenClear();
  screen.screenPrint("Hello", true);
  // Row 25 is printed without a line end, because one from there would scroll rows 1 to 24 and
  // take "Hello" off the screen.
  screen.screenLocate(25, 1);
  screen.screenPrint("Bottom", false);
  EXPECT_EQ(trimmedRow(model, 1), "Hello");
  EXPECT_EQ(trimmedRow(model, 25), "Bottom");
  screen.screenClear();
  EXPECT_EQ(trimmedRow(model, 25), "");
  EXPECT_EQ(trimmedRow(model, 1), "");
  EXPECT_EQ(model.row(), 1);
  EXPECT_EQ(model.column(), 1);
}

TEST(ScreenFacade, WithPlainOutputPrintsGoThereAndClearAndLocateStayOnTheDisplay) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ScreenModel model(80, 25);
  PlainOutput plain(fds[1], 80);
  Screen screen(model, &plain);
  screen.screenClear();
  screen.screenLocate(10, 20);
  screen.screenPrint("to the pipe", true);
  // The plain output counts its own column, 1 after the line end. Counted from the model's column
  // 20, 61 cells would be left and the 70 dots would get a line end before them.
  screen.screenPrint(std::string(70, '.'), false);
  // After 70 dots the column is 71 with 10 left, so the 20 characters start on a new line.
  screen.screenPrint(std::string(20, 'x'), false);
  char buffer[256];
  // One read is enough: 13 + 70 + 2 + 20 = 105 bytes are already in the pipe and fit the buffer.
  ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
            "to the pipe\r\n" + std::string(70, '.') + "\r\n" + std::string(20, 'x'));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(trimmedRow(model, row), "");
  EXPECT_EQ(model.row(), 10);
  EXPECT_EQ(model.column(), 20);
  // The range check still uses the model's 25 rows, even though prints go elsewhere.
  EXPECT_EQ(locateError(screen, 26, 1), 5);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace modemcheck
