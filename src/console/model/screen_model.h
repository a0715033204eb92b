#pragma once

// console/model/: the pure screen model and the text rules (fit rule, numberText, text
// operations, the fatal-error kinds). No system headers and nothing else of the program: tests
// and the renderer read its cells directly.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace modemcheck {

// Told about every change of a ScreenModel as it happens, so a renderer can mirror it. Every
// public operation of the model is bracketed by onOperationStart and onOperationEnd, with the
// changes it makes reported in between, in order; a renderer can batch its output per operation.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;

  virtual void onOperationStart() {}
  virtual void onOperationEnd() {}
  // Every cell of all H rows became a space.
  virtual void onClear() {}
  // Rows 1..H-1 moved up by one: row 1 is lost, row H-1 is blank, row H is untouched.
  virtual void onScrollUp() {}
  // The cell at `row`, `column` now holds `code`.
  virtual void onPut(int /*row*/, int /*column*/, unsigned char /*code*/) {}
  virtual void onCursorVisibility(bool /*visible*/) {}
};

// The text screen as pure logic: W x H cells of 8-bit character codes (the colour is
// always light grey on black, so it is not kept), one print position, the line end with its
// scrolling region of rows 1..H-1, the deferred wrap and the fit rule.
//
// Codes are stored exactly as printed, controls other than CR and LF included; how a renderer
// shows the ones that are not printable ASCII is its own business.
class ScreenModel {
 public:
  // At least 1 column and 2 rows (a scrolling region of one row and the last row).
  ScreenModel(int width, int height);

  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // The print position: row 1..H, column 1..W+1 (W+1: past the line end).
  int row() const { return row_; }
  int column() const { return column_; }
  bool pastLineEnd() const { return column_ > width_; }
  // Where a shown cursor stands: the print position, at column W while past the line end.
  int cursorColumn() const { return column_ > width_ ? width_ : column_; }
  bool cursorVisible() const { return cursorVisible_; }

  unsigned char at(int row, int column) const;
  // The W codes of `row`.
  std::string rowText(int row) const;

  // At most one observer; null detaches it.
  void setObserver(ScreenObserver* observer) { observer_ = observer; }

  // Blanks every cell of all H rows and puts the print position at row 1, column 1.
  void clear();
  // Sets the print position. The range check (row 1..H, column 1..W) is the caller's; a position
  // outside the screen is clamped into it so that no write can ever leave the cells.
  void locate(int row, int column);
  // The cursor starts hidden: the first screen operation hides it.
  void setCursorVisible(bool visible);
  // screenPrint: the fit rule, then each character (CR and LF are line ends), then one
  // line end when `lineEnd` is set.
  void print(std::string_view text, bool lineEnd);

 private:
  class Operation;

  void lineEnd();
  void scrollUp();
  void put(unsigned char code);
  std::size_t index(int row, int column) const;

  int width_;
  int height_;
  std::vector<unsigned char> cells_;
  int row_ = 1;
  int column_ = 1;
  bool cursorVisible_ = false;
  ScreenObserver* observer_ = nullptr;
};

}  // namespace modemcheck
