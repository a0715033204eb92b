/*
 * Keeps a grid of character codes with one print position and tells an optional observer of cell
 * changes once the grid holds them. Printing applies the fit rule once to the whole text, then
 * passes each character to lineEnd or put. The wrap is deferred: put may leave the column at W+1,
 * and the next ordinary character starts a new line before it is stored.
 */
#include "console/model/screen_model.h"

#include <algorithm>
#include <stdexcept>

#include "console/model/line_fit.h"

namespace modemcheck {

namespace {
constexpr unsigned char kBlank = ' ';
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kLineFeed = 10;
}  // namespace

// Brackets one public operation for the observer.
class ScreenModel::Operation {
 public:
  explicit Operation(ScreenObserver* observer) : observer_(observer) {
    if (observer_ != nullptr) observer_->onOperationStart();
  }
  // Reporting the end from the destructor covers early returns and exceptions too, so a start is
  // not left without its end.
  ~Operation() {
    if (observer_ != nullptr) observer_->onOperationEnd();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  ScreenObserver* observer_;
};

ScreenModel::ScreenModel(int width, int height) : width_(width), height_(height) {
  if (width < 1 || height < 2) throw std::invalid_argument("screen needs at least 1x2 cells");
  cells_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kBlank);
}

// Needs a row and column inside the screen. With W = 80, row 2, column 1 is index 80, and so would
// be row 1, column 81.
std::size_t ScreenModel::index(int row, int column) const {
  return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width_) +
         static_cast<std::size_t>(column - 1);
}

unsigned char ScreenModel::at(int row, int column) const {
  if (row < 1 || row > height_ || column < 1 || column > width_) {
    throw std::out_of_range("no such cell");
  }
  return cells_[index(row, column)];
}

std::string ScreenModel::rowText(int row) const {
  if (row < 1 || row > height_) throw std::out_of_range("no such row");
  auto first = cells_.begin() + static_cast<std::ptrdiff_t>(index(row, 1));
  return std::string(first, first + width_);
}

void ScreenModel::clear() {
  Operation operation(observer_);
  std::fill(cells_.begin(), cells_.end(), kBlank);
  row_ = 1;
  column_ = 1;
  if (observer_ != nullptr) observer_->onClear();
}

void ScreenModel::locate(int row, int column) {
  Operation operation(observer_);
  row_ = std::clamp(row, 1, height_);
  column_ = std::clamp(column, 1, width_);
}

void ScreenModel::setCursorVisible(bool visible) {
  Operation operation(observer_);
  if (visible == cursorVisible_) return;
  cursorVisible_ = visible;
  if (observer_ != nullptr) observer_->onCursorVisibility(visible);
}

void ScreenModel::print(std::string_view text, bool withLineEnd) {
  Operation operation(observer_);
  if (startsOnNewLine(text.size(), static_cast<std::size_t>(column_),
                      static_cast<std::size_t>(width_))) {
    lineEnd();
  }
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code == kCarriageReturn || code == kLineFeed) {
      lineEnd();
    } else {
      // put needs a column of at most W. A line filled exactly to W and followed by CR therefore
      // ends once, not twice.
      if (pastLineEnd()) lineEnd();
      put(code);
    }
  }
  if (withLineEnd) lineEnd();
}

void ScreenModel::lineEnd() {
  column_ = 1;
  // Row H is outside the scrolling region: with H = 25, a line end on row 24 or 25 scrolls and
  // continues on row 24.
  if (row_ >= height_ - 1) {
    scrollUp();
    row_ = height_ - 1;
  } else {
    ++row_;
  }
}

void ScreenModel::scrollUp() {
  // Rows 2..H-1 move to 1..H-2; row H-1 becomes blank; row H stays.
  const auto rowLength = static_cast<std::ptrdiff_t>(width_);
  auto regionEnd = cells_.begin() + static_cast<std::ptrdiff_t>(index(height_, 1));
  // The ranges overlap, which std::copy allows because the destination starts before the source.
  std::copy(cells_.begin() + rowLength, regionEnd, cells_.begin());
  std::fill(regionEnd - rowLength, regionEnd, kBlank);
  if (observer_ != nullptr) observer_->onScrollUp();
}

void ScreenModel::put(unsigned char code) {
  cells_[index(row_, column_)] = code;
  if (observer_ != nullptr) observer_->onPut(row_, column_, code);
  ++column_;
}

}  // namespace modemcheck
