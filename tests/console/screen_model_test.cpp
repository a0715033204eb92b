/*
 * Drives a text screen held in memory and checks its cells, its cursor and what it tells an
 * observer. A text too long for the rest of its row starts on the next row, unless the cursor is
 * in column 1. A filled row leaves the cursor one column past the edge, and the move to the next
 * row waits for more output. Line ends on the last two rows scroll every row but the last and
 * leave the cursor on the row above it. Most tests place the cursor, print, and read rows and
 * position back.
 */
#include "console/model/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_text.h"

namespace modemcheck {
namespace {

using modemcheck::testing::screenDump;
using modemcheck::testing::trimmedRow;

// Row and column count from 1. The column can be the width plus 1, which stands for a full row
// whose move to the next one is still pending.
struct Position {
  int row;
  int column;
  bool operator==(const Position&) const = default;
};

Position positionOf(const ScreenModel& model) {
  return {model.row(), model.column()};
}

// GoogleTest finds this function by argument-dependent lookup when a comparison fails, so it has
// to stay in the namespace of Position.
void PrintTo(const Position& p, std::ostream* os) {
  *os << "row " << p.row << " column " << p.column;
}

// Runs through 26 codes from first and starts again, so a lost or shifted character shows up in a
// comparison. For example, index 80 gives 80 % 26 = 2, the letter c.
std::string letters(std::size_t count, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text.push_back(static_cast<char>(first + i % 26));
  return text;
}

// Fills rows 1..H with "rN" so scrolling can be followed.
void labelRows(ScreenModel& model) {
  for (int row = 1; row <= model.height(); ++row) {
    model.locate(row, 1);
    // Printed without a line end, since one from row 24 or 25 would scroll away labels already
    // written.
    model.print("r" + std::to_string(row), false);
  }
}

TEST(ScreenModel, StartsBlankAtRowOneColumnOneWithTheCursorHidden) {
  ScreenModel model(80, 25);
  EXPECT_EQ(model.width(), 80);
  EXPECT_EQ(model.height(), 25);
  EXPECT_EQ(positionOf(model), (Position{1, 1}));
  EXPECT_FALSE(model.cursorVisible());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(model.rowText(row), std::string(80, ' '));
}

TEST(ScreenModel, PrintWithoutLineEndStaysBehindTheLastCharacter) {
  ScreenModel model(80, 25);
  model.print("Hello", false);
  EXPECT_EQ(positionOf(model), (Position{1, 6}));
  model.print(" world", false);
  EXPECT_EQ(trimmedRow(model, 1), "Hello world");
  EXPECT_EQ(positionOf(model), (Position{1, 12}));
  model.print("!", true);
  EXPECT_EQ(positionOf(model), (Position{2, 1}));
}

TEST(ScreenModel, EightyCharactersWithALineEndAdvanceOneRowOnly) {
  ScreenModel model(80, 25);
  const std::string full = letters(80);
  model.print(full, false);
  // Column 81 is the pending state: the row is full but the cursor has not moved down, and
  // cursorColumn() still gives a column on the screen.
  EXPECT_EQ(positionOf(model), (Position{1, 81}));
  EXPECT_TRUE(model.pastLineEnd());
  EXPECT_EQ(model.cursorColumn(), 80);
  model.print("", true);  // the deferred move and the line end are one
  EXPECT_EQ(positionOf(model), (Position{2, 1}));

  ScreenModel other(80, 25);
  other.print(full, true);
  // Had the 80th character moved the cursor at once, the line end would have added an empty row
  // and this text would be on row 3.
  other.print("next", true);
  EXPECT_EQ(other.rowText(1), full);
  EXPECT_EQ(trimmedRow(other, 2), "next") << screenDump(other);
  EXPECT_EQ(positionOf(other), (Position{3, 1}));
}

TEST(ScreenModel, TheEightyFirstCharacterGoesToColumnOneOfTheNextRow) {
  ScreenModel model(80, 25);
  model.print(letters(81), false);
  EXPECT_EQ(model.rowText(1), letters(80));
  // Only the 81st character wraps, and it carries out the pending move first, so the cursor ends
  // in column 2.
  EXPECT_EQ(trimmedRow(model, 2), std::string(1, letters(81).back()));
  EXPECT_EQ(positionOf(model), (Position{2, 2}));
}

TEST(ScreenModel, FitRuleAtColumnSixty) {
  ScreenModel model(80, 25);
  model.locate(5, 60);  // 21 cells left
  // 25 characters do not fit in 21 cells, so the whole text goes to row 6 and row 5 stays blank;
  // it is not split.
  model.print(letters(25, 'A'), false);
  EXPECT_EQ(trimmedRow(model, 5), "");
  EXPECT_EQ(trimmedRow(model, 6), letters(25, 'A'));
  EXPECT_EQ(positionOf(model), (Position{6, 26}));

  model.locate(10, 60);
  // An exact fit stays: columns 60 to 80 are filled, the cursor is past the edge and row 11 is
  // untouched.
  model.print(letters(21, 'a'), false);
  EXPECT_EQ(model.rowText(10), std::string(59, ' ') + letters(21, 'a'));
  EXPECT_EQ(positionOf(model), (Position{10, 81}));
  EXPECT_EQ(trimmedRow(model, 11), "");
}

TEST(ScreenModel, FitRuleDoesNotApplyFromColumnOne) {
  ScreenModel model(80, 25);
  model.locate(3, 1);
  // Column 1 already offers a whole row, so no line end comes first; the text is split into 80
  // characters and 20.
  model.print(letters(100), false);
  EXPECT_EQ(model.rowText(3), letters(80));
  EXPECT_EQ(trimmedRow(model, 4), letters(100).substr(80));
  EXPECT_EQ(trimmedRow(model, 2), "");
}

TEST(ScreenModel, FitRulePastTheLineEndMovesOnceForAnyNonEmptyText) {
  ScreenModel model(80, 25);
  model.print(letters(80), false);
  model.print("x", false);  // no room: a line end first, then the character
  EXPECT_EQ(trimmedRow(model, 2), "x");
  EXPECT_EQ(positionOf(model), (Position{2, 2}));
}

TEST(ScreenModel, SuccessiveItemsEachPassTheFitRule) {
  // The modem response line: a 17-character label, then a 64-character response.
  ScreenModel model(80, 25);
  model.print("Modem Response:  ", false);
  // The cursor is at column 18 with 63 cells left, so 64 characters move down as a whole.
  model.print(letters(64, 'A'), false);
  EXPECT_EQ(trimmedRow(model, 1), "Modem Response:");
  EXPECT_EQ(trimmedRow(model, 2), letters(64, 'A'));

  ScreenModel fits(80, 25);
  fits.print("Modem Response:  ", false);
  // 63 characters fill the row exactly. The pending move and the line end then count as one, which
  // gives row 2 and not row 3.
  fits.print(letters(63, 'A'), true);
  EXPECT_EQ(fits.rowText(1), "Modem Response:  " + letters(63, 'A'));
  EXPECT_EQ(positionOf(fits), (Position{2, 1}));
}

TEST(ScreenModel, LineEndOnRowTwentyFourScrollsTheRegionAndKeepsRowTwentyFive) {
  ScreenModel model(80, 25);
  labelRows(model);
  model.locate(24, 3);
  model.print("", true);
  EXPECT_EQ(positionOf(model), (Position{24, 1}));
  // Each label has moved up one row, so row 1 holds r2 and row 23 holds r24. The cursor stays on
  // row 24, now blank.
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(trimmedRow(model, row), "r" + std::to_string(row + 1));
  EXPECT_EQ(trimmedRow(model, 24), "");
  EXPECT_EQ(trimmedRow(model, 25), "r25");
}

TEST(ScreenModel, PrintingOnRowTwentyFiveWithALineEndScrollsRowsOneToTwentyFour) {
  ScreenModel model(80, 25);
  labelRows(model);
  model.locate(25, 1);
  // The text is written on row 25 before the line end scrolls the rows above it, so it stays there
  // while the cursor goes to row 24.
  model.print("last row", true);
  EXPECT_EQ(trimmedRow(model, 25), "last row");  // over "r25"
  EXPECT_EQ(trimmedRow(model, 1), "r2");
  EXPECT_EQ(trimmedRow(model, 23), "r24");
  EXPECT_EQ(trimmedRow(model, 24), "");
  EXPECT_EQ(positionOf(model), (Position{24, 1}));
}

TEST(ScreenModel, LocateTwentyFiveOneThenPrintWithLineEndOnABlankScreen) {
  ScreenModel model(80, 25);
  model.print("top", true);
  model.locate(25, 1);
  // The scroll reaches row 1 although most rows are blank: it depends on the cursor's row, not on
  // how full the screen is.
  model.print("bottom", true);
  EXPECT_EQ(trimmedRow(model, 25), "bottom");
  EXPECT_EQ(trimmedRow(model, 1), "");  // "top" scrolled away
  EXPECT_EQ(positionOf(model), (Position{24, 1}));
}

TEST(ScreenModel, WrapFromRowTwentyFiveGoesToRowTwentyFourAfterTheScroll) {
  ScreenModel model(80, 25);
  model.locate(25, 1);
  // 80 characters fill row 25. The 81st scrolls rows 1 to 24 and continues on row 24, so the last
  // 5 leave the cursor in column 6.
  model.print(letters(85), false);
  EXPECT_EQ(model.rowText(25), letters(80));
  EXPECT_EQ(trimmedRow(model, 24), letters(85).substr(80));
  EXPECT_EQ(positionOf(model), (Position{24, 6}));
}

TEST(ScreenModel, WrapFromRowTwentyFourScrolls) {
  ScreenModel model(80, 25);
  model.locate(1, 1);
  model.print("first", false);
  model.locate(24, 1);
  // The first 80 characters fill row 24, and the wrap scrolls them to row 23. The other 10 go on
  // the new row 24, and "first" is lost from row 1.
  model.print(letters(90), false);
  EXPECT_EQ(model.rowText(23), letters(80));
  EXPECT_EQ(trimmedRow(model, 24), letters(90).substr(80));
  EXPECT_EQ(trimmedRow(model, 1), "");
  EXPECT_EQ(positionOf(model), (Position{24, 11}));
}

TEST(ScreenModel, TwoEmptyLinesLeaveTwoEmptyRows) {
  ScreenModel model(80, 25);
  model.print("one", true);
  model.print("", true);
  model.print("", true);
  model.print("two", true);
  EXPECT_EQ(trimmedRow(model, 1), "one");
  EXPECT_EQ(trimmedRow(model, 2), "");
  EXPECT_EQ(trimmedRow(model, 3), "");
  EXPECT_EQ(trimmedRow(model, 4), "two");
}

TEST(ScreenModel, AnEmptyLinePastTheLineEndLeavesNone) {
  ScreenModel model(80, 25);
  model.print(letters(80), false);
  // The line end only completes the pending move from row 1 to row 2, so no empty row comes
  // between.
  model.print("", true);
  model.print("next", true);
  EXPECT_EQ(trimmedRow(model, 2), "next");
}

TEST(ScreenModel, CarriageReturnAtTheEndOfALineThenALineEndLeavesOneEmptyRow) {
  // The probe's attempt line.
  ScreenModel model(80, 25);
  // The carriage return ends row 1, and the flag's line end then ends the empty row 2.
  model.print("Attempt FAILED !!\r", true);
  model.print("next", true);
  EXPECT_EQ(trimmedRow(model, 1), "Attempt FAILED !!");
  EXPECT_EQ(trimmedRow(model, 2), "");
  EXPECT_EQ(trimmedRow(model, 3), "next");
}

TEST(ScreenModel, CarriageReturnAndLineFeedAreEachALineEndAndNotWritten) {
  ScreenModel model(80, 25);
  // Carriage return and line feed are not taken as a pair: the two before d make two line ends and
  // leave row 4 empty.
  model.print("a\rb\nc\r\nd", false);
  EXPECT_EQ(trimmedRow(model, 1), "a");
  EXPECT_EQ(trimmedRow(model, 2), "b");
  EXPECT_EQ(trimmedRow(model, 3), "c");
  EXPECT_EQ(trimmedRow(model, 4), "");
  EXPECT_EQ(trimmedRow(model, 5), "d");
}

TEST(ScreenModel, CarriageReturnPastTheLineEndIsTheDeferredMove) {
  ScreenModel model(80, 25);
  // At column 81 the carriage return carries out the pending move and adds no second one.
  model.print(letters(80) + "\r", false);
  EXPECT_EQ(positionOf(model), (Position{2, 1}));
}

TEST(ScreenModel, OtherCodesAreStoredAsTheyAre) {
  ScreenModel model(80, 25);
  model.print(std::string("\x01\x07\t\x1b\xff\x80", 6), false);
  EXPECT_EQ(model.at(1, 1), 0x01);
  EXPECT_EQ(model.at(1, 2), 0x07);
  EXPECT_EQ(model.at(1, 3), '\t');
  EXPECT_EQ(model.at(1, 4), 0x1b);
  // Codes above 127 must come back as 255 and 128, not as negative char values.
  EXPECT_EQ(model.at(1, 5), 0xff);
  EXPECT_EQ(model.at(1, 6), 0x80);
  EXPECT_EQ(positionOf(model), (Position{1, 7}));
}

TEST(ScreenModel, ClearBlanksRowTwentyFiveToo) {
  ScreenModel model(80, 25);
  labelRows(model);
  model.locate(25, 70);
  model.print("end", false);
  model.clear();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(model.rowText(row), std::string(80, ' '));
  EXPECT_EQ(positionOf(model), (Position{1, 1}));
}

TEST(ScreenModel, ClearKeepsTheCursorVisibility) {
  ScreenModel model(80, 25);
  model.setCursorVisible(true);
  model.clear();
  EXPECT_TRUE(model.cursorVisible());
  model.setCursorVisible(false);
  model.clear();
  EXPECT_FALSE(model.cursorVisible());
}

TEST(ScreenModel, LocateChangesNoCell) {
  ScreenModel model(80, 25);
  model.print("abc", false);
  // Printing in the last cell does not scroll; the cursor waits at column 81 until more is
  // printed.
  model.locate(25, 80);
  EXPECT_EQ(positionOf(model), (Position{25, 80}));
  EXPECT_EQ(trimmedRow(model, 1), "abc");
  model.print("Z", false);
  EXPECT_EQ(model.at(25, 80), 'Z');
  EXPECT_EQ(positionOf(model), (Position{25, 81}));
}

TEST(ScreenModel, LocateOutsideTheScreenIsClampedSoNoWriteLeavesTheCells) {
  ScreenModel model(80, 25);
  // Each coordinate is brought to its nearest limit on its own: 99 becomes row 25, and -3 becomes
  // column 1.
  model.locate(99, -3);
  EXPECT_EQ(positionOf(model), (Position{25, 1}));
  model.locate(0, 500);
  EXPECT_EQ(positionOf(model), (Position{1, 80}));
}

TEST(ScreenModel, AccessorsRejectCellsOutsideTheScreen) {
  ScreenModel model(80, 25);
  EXPECT_THROW(model.at(0, 1), std::out_of_range);
  EXPECT_THROW(model.at(1, 81), std::out_of_range);
  EXPECT_THROW(model.rowText(26), std::out_of_range);
  // Two rows are the least that leave one to scroll above the fixed last row.
  EXPECT_THROW(ScreenModel(80, 1), std::invalid_argument);
}

TEST(ScreenModel, ProbeLogScrollsRowsOneToTwentyFourOnly) {
  ScreenModel model(80, 25);
  model.clear();
  // A pass makes five line ends: one for the first line, two for the second with its carriage
  // return, and two for the empty prints. Of the 80 in all, 23 bring the cursor to row 24 and the
  // other 57 scroll.
  for (int pass = 0; pass < 16; ++pass) {
    model.print("Initialize MODEM on COM 1: at  300 Baud", true);
    model.print("Attempt to initialize MODEM FAILED !!\r", true);
    model.print("", true);
    model.print("", true);
  }
  EXPECT_EQ(trimmedRow(model, 25), "");
  EXPECT_EQ(positionOf(model), (Position{24, 1}));
  // Three empty rows end the last pass and row 24 is the cursor's blank row, which puts the last
  // two texts on rows 19 and 20.
  for (int row = 21; row <= 24; ++row) EXPECT_EQ(trimmedRow(model, row), "") << row;
  EXPECT_EQ(trimmedRow(model, 20), "Attempt to initialize MODEM FAILED !!");
  EXPECT_EQ(trimmedRow(model, 19), "Initialize MODEM on COM 1: at  300 Baud");
}

TEST(ScreenModel, OtherSizesScrollRowsOneToHMinusOne) {
  ScreenModel model(100, 30);
  model.locate(30, 1);
  model.print("bottom", false);
  // One cell is left on row 29, so the two characters need a line end first. That scrolls rows 1
  // to 29 and keeps the cursor on row 29.
  model.locate(29, 100);
  model.print("xy", false);  // fit rule: a line end from row 29 scrolls
  EXPECT_EQ(trimmedRow(model, 29), "xy");
  EXPECT_EQ(trimmedRow(model, 30), "bottom");
  EXPECT_EQ(positionOf(model), (Position{29, 3}));
}

// Records what the observer is told, one line per call.
class Recorder : public ScreenObserver {
 public:
  void onOperationStart() override { log.push_back("start"); }
  void onOperationEnd() override { log.push_back("end"); }
  void onClear() override { log.push_back("clear"); }
  void onScrollUp() override { log.push_back("scroll"); }
  // Writes place and character as in "put 2,1 a", so a wrong position and a wrong order both show
  // in the log.
  void onPut(int row, int column, unsigned char code) override {
    log.push_back("put " + std::to_string(row) + "," + std::to_string(column) + " " +
                  std::string(1, static_cast<char>(code)));
  }
  void onCursorVisibility(bool visible) override { log.push_back(visible ? "show" : "hide"); }
  std::vector<std::string> log;
};

TEST(ScreenModel, TellsTheObserverEveryChangeInOrderWithinOneOperation) {
  // With three rows, rows 1 and 2 scroll. From row 2, column 2 only two cells are left for four
  // characters, so this one print scrolls three times: for the fit, for the wrap before d, and for
  // the line end.
  ScreenModel model(3, 3);
  Recorder recorder;
  model.setObserver(&recorder);
  model.clear();
  model.locate(2, 2);
  model.print("abcd", true);
  model.setCursorVisible(true);
  // The cursor is already visible, so this call logs its start and end but no "show".
  model.setCursorVisible(true);
  // Once the observer is removed, the print that follows must leave no entry in the log.
  model.setObserver(nullptr);
  model.print("x", false);
  const std::vector<std::string> expected = {
      "start",     "clear",  "end",                     // clear
      "start",     "end",                               // locate
      "start",     "scroll", "put 2,1 a", "put 2,2 b",  // fit rule at row 2 = H-1
      "put 2,3 c", "scroll", "put 2,1 d", "scroll",     // wrap, then the line end
      "end",       "start",  "show",      "end",        // visibility
      "start",     "end",                               // unchanged
  };
  EXPECT_EQ(recorder.log, expected);
}

}  // namespace
}  // namespace modemcheck
