// Runs random screen operations through the Screen facade on a model of random size and checks
// the model after each one.
//
// Input: [width] [height] then operations, each starting with a byte o:
//   o & 7 == 0       clear
//   o & 7 == 1 or 2  locate, followed by [row] [column] [visibility] (see locateValue and
//                    kVisibilities); out-of-range values included
//   otherwise        print, with a line end when o & 8; o >> 4 is the text length 0..12, or
//                    13: the next byte is the length, 14: three times the next byte,
//                    15: [count] [byte], the byte repeated 2 * count times (long wrapping texts);
//                    the text bytes follow.
// Values cut short by the end of the input count as 0.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/fatal_error.h"
#include "console/model/screen_model.h"
#include "console/screen.h"
#include "fuzz_check.h"

namespace modemcheck {
namespace {

using fuzzing::fail;
using fuzzing::require;

std::string where(int row, int column) {
  return "(" + std::to_string(row) + ", " + std::to_string(column) + ")";
}

// Keeps a copy of the screen built only from what the model reports, as a renderer does; it must
// always equal the model.
class Mirror : public ScreenObserver {
 public:
  Mirror(int width, int height)
      : width_(width),
        height_(height),
        cells_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), ' ') {}

  void onOperationStart() override {
    require(depth_ == 0, "operations nest");
    ++depth_;
  }
  void onOperationEnd() override {
    require(depth_ == 1, "an operation ended that did not start");
    --depth_;
  }
  void onClear() override {
    inOperation();
    std::fill(cells_.begin(), cells_.end(), ' ');
  }
  void onScrollUp() override {
    inOperation();
    const auto regionEnd = cells_.begin() + offset(height_);
    std::copy(cells_.begin() + offset(2), regionEnd, cells_.begin());
    std::fill(regionEnd - width_, regionEnd, ' ');
  }
  void onPut(int row, int column, unsigned char code) override {
    inOperation();
    require(row >= 1 && row <= height_ && column >= 1 && column <= width_,
            "a put reported off the screen at", [&] { return where(row, column); });
    cells_[static_cast<std::size_t>(offset(row) + column - 1)] = static_cast<char>(code);
  }
  void onCursorVisibility(bool visible) override {
    inOperation();
    require(visible != visible_, "a visibility change that changes nothing");
    visible_ = visible;
  }

  std::string_view row(int row) const {
    return std::string_view(cells_).substr(static_cast<std::size_t>(offset(row)),
                                           static_cast<std::size_t>(width_));
  }
  bool visible() const { return visible_; }
  bool idle() const { return depth_ == 0; }

 private:
  std::ptrdiff_t offset(int row) const { return static_cast<std::ptrdiff_t>(row - 1) * width_; }
  void inOperation() const { require(depth_ == 1, "a change reported outside an operation"); }

  int width_;
  int height_;
  std::string cells_;
  int depth_ = 0;
  bool visible_ = false;
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string text(std::size_t length) {
    if (length > size_ - at_) length = size_ - at_;
    std::string out(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A row or column for locate: mostly around the valid range 1..limit, sometimes far outside it,
// including values that would land inside it if cut to 16 bits.
int locateValue(std::uint8_t value, int limit) {
  const int specials[] = {INT_MIN, INT_MAX, -32768, 32767, 65537, -65535, 65536 + limit, 0};
  if (value >= 248) return specials[value - 248];
  return value % (limit + 3) - 1;
}

constexpr std::optional<int> kVisibilities[] = {std::nullopt, 0, 1, 2, -1, 257};

bool endsLine(char c) {
  return c == '\r' || c == '\n';
}

// A print that starts on row H: writes `shadow` (row H) as the print does and tells whether the
// position stays on row H, and in which column. Once a line end leaves row H nothing more of the
// text reaches it.
struct LastRowOutcome {
  bool stays;
  int column;
};
LastRowOutcome printOnLastRow(std::string& shadow, int column, std::string_view text,
                              bool lineEnd) {
  const int width = static_cast<int>(shadow.size());
  const std::size_t room = column <= width ? static_cast<std::size_t>(width - column + 1) : 0;
  if (text.size() > room && column != 1) return {false, 1};
  for (char c : text) {
    if (endsLine(c) || column > width) return {false, 1};
    shadow[static_cast<std::size_t>(column - 1)] = c;
    ++column;
  }
  if (lineEnd) return {false, 1};
  return {true, column};
}

struct Fixture {
  Fixture(int width, int height) : model(width, height), screen(model), mirror(width, height) {
    model.setObserver(&mirror);
    lastRow = model.rowText(height);
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> all;
    for (int row = 1; row <= model.height(); ++row) all.push_back(model.rowText(row));
    return all;
  }

  ScreenModel model;
  Screen screen;
  Mirror mirror;
  std::string lastRow;  // row H as only a clear and a print on row H may change it
};

// A text without line ends that starts on row `row` (the current one, or the next when the fit
// rule moved it) at `column`, and does not scroll: exactly its cells change.
void checkLanded(const Fixture& f, const std::vector<std::string>& before, int row, int column,
                 const std::string& text) {
  for (int r = 1; r <= f.model.height(); ++r) {
    std::string expected = before[static_cast<std::size_t>(r - 1)];
    if (r == row) expected.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    require(f.model.rowText(r) == expected, "a text that fits did not land in its cells, row",
            [&] { return std::to_string(r) + " printed at " + where(row, column); });
  }
}

void print(Fixture& f, const std::string& text, bool lineEnd) {
  const int width = f.model.width();
  const int height = f.model.height();
  const int row = f.model.row();
  const int column = f.model.column();
  const std::vector<std::string> before = f.rows();

  f.screen.screenPrint(text, lineEnd);

  // Row H: written only by a print that starts there, and then exactly as far as it stays there.
  if (row == height) {
    LastRowOutcome outcome = printOnLastRow(f.lastRow, column, text, lineEnd);
    if (outcome.stays) {
      require(f.model.row() == height && f.model.column() == outcome.column,
              "a print on row H moved to", [&] { return where(f.model.row(), f.model.column()); });
    } else {
      require(f.model.row() == height - 1, "a line end from row H did not go to row H-1");
    }
  } else {
    require(f.model.row() != height, "a print moved onto row H");
  }
  require(f.model.rowText(height) == f.lastRow, "row H changed by a print that started at",
          [&] { return where(row, column); });

  // Past the line end only right after a character went into column W (an empty text without
  // a line end leaves the position as it was).
  if (f.model.column() == width + 1 && !(text.empty() && !lineEnd && column == width + 1)) {
    require(!lineEnd && !text.empty() && !endsLine(text.back()) &&
                f.model.at(f.model.row(), width) == static_cast<unsigned char>(text.back()),
            "past the line end without a character just put in column W");
  }
  if (lineEnd || (!text.empty() && endsLine(text.back()))) {
    require(f.model.column() == 1, "a line end left the column at",
            [&] { return std::to_string(f.model.column()); });
  }

  // Texts without line ends that do not scroll land exactly where the fit rule puts them.
  if (row >= height || text.find_first_of("\r\n") != std::string::npos) return;
  const std::size_t room = column <= width ? static_cast<std::size_t>(width - column + 1) : 0;
  const int lastScrollFreeRow = height - 2;  // the lowest row a line end leaves without scrolling
  if (text.size() <= room) {
    if (lineEnd && row > lastScrollFreeRow) return;
    checkLanded(f, before, row, column, text);
    const int expectedRow = lineEnd ? row + 1 : row;
    const int expectedColumn = lineEnd ? 1 : column + static_cast<int>(text.size());
    require(f.model.row() == expectedRow && f.model.column() == expectedColumn,
            "a text that fits left the position at", [&] {
              return where(f.model.row(), f.model.column()) + " instead of " +
                     where(expectedRow, expectedColumn);
            });
  } else if (column != 1 && text.size() <= static_cast<std::size_t>(width)) {
    if (row > (lineEnd ? lastScrollFreeRow - 1 : lastScrollFreeRow)) return;
    checkLanded(f, before, row + 1, 1, text);
    const int expectedRow = lineEnd ? row + 2 : row + 1;
    const int expectedColumn = lineEnd ? 1 : static_cast<int>(text.size()) + 1;
    require(f.model.row() == expectedRow && f.model.column() == expectedColumn,
            "a text moved by the fit rule left the position at", [&] {
              return where(f.model.row(), f.model.column()) + " instead of " +
                     where(expectedRow, expectedColumn);
            });
  }
}

void locate(Fixture& f, int row, int column, std::optional<int> visibility) {
  const bool valid = row >= 1 && row <= f.model.height() && column >= 1 &&
                     column <= f.model.width() &&
                     (!visibility || *visibility == 0 || *visibility == 1);
  const int rowBefore = f.model.row();
  const int columnBefore = f.model.column();
  const bool visibleBefore = f.model.cursorVisible();
  const std::vector<std::string> before = f.rows();
  const std::string detail = where(row, column) + " visibility " +
                             (visibility ? std::to_string(*visibility) : std::string("none"));
  bool raised = false;
  try {
    f.screen.screenLocate(row, column, visibility);
  } catch (const FatalError& error) {
    raised = true;
    require(error.code == 5, "locate raised the wrong error code",
            [&] { return std::to_string(error.code); });
  }
  require(raised == !valid, raised ? "a valid locate was fatal:" : "an invalid locate passed:",
          [&] { return detail; });
  require(f.rows() == before, "locate changed cells");
  if (raised) {
    require(f.model.row() == rowBefore && f.model.column() == columnBefore &&
                f.model.cursorVisible() == visibleBefore,
            "a refused locate changed the position or the cursor:", [&] { return detail; });
    return;
  }
  require(f.model.row() == row && f.model.column() == column,
          "locate went elsewhere:", [&] { return detail; });
  require(f.model.cursorVisible() == (visibility ? *visibility == 1 : visibleBefore),
          "locate set the cursor wrongly:", [&] { return detail; });
}

void clear(Fixture& f) {
  const bool visibleBefore = f.model.cursorVisible();
  f.screen.screenClear();
  const std::string blank(static_cast<std::size_t>(f.model.width()), ' ');
  for (int row = 1; row <= f.model.height(); ++row) {
    require(f.model.rowText(row) == blank, "clear left a row", [&] { return std::to_string(row); });
  }
  require(f.model.row() == 1 && f.model.column() == 1, "clear did not go home");
  require(f.model.cursorVisible() == visibleBefore, "clear changed the cursor");
  f.lastRow = blank;
}

void checkAlways(const Fixture& f) {
  const int width = f.model.width();
  const int height = f.model.height();
  require(f.model.row() >= 1 && f.model.row() <= height, "row off the screen",
          [&] { return std::to_string(f.model.row()); });
  require(f.model.column() >= 1 && f.model.column() <= width + 1, "column off the screen",
          [&] { return std::to_string(f.model.column()); });
  require(f.model.cursorColumn() == (f.model.column() > width ? width : f.model.column()),
          "the cursor is not at the print position");
  require(f.mirror.idle(), "an operation did not end");
  for (int row = 1; row <= height; ++row) {
    require(f.mirror.row(row) == f.model.rowText(row),
            "what the model reported differs from what it holds in row",
            [&] { return std::to_string(row); });
  }
  require(f.mirror.visible() == f.model.cursorVisible(), "a cursor change went unreported");
  require(f.model.at(f.model.row(), f.model.cursorColumn()) ==
              static_cast<unsigned char>(f.model.rowText(
                  f.model.row())[static_cast<std::size_t>(f.model.cursorColumn() - 1)]),
          "the cell under the cursor reads differently");
}

void checkEveryCell(const Fixture& f) {
  const int width = f.model.width();
  const int height = f.model.height();
  for (int row = 1; row <= height; ++row) {
    const std::string text = f.model.rowText(row);
    require(text.size() == static_cast<std::size_t>(width), "a row of the wrong width");
    for (int column = 1; column <= width; ++column) {
      require(f.model.at(row, column) ==
                  static_cast<unsigned char>(text[static_cast<std::size_t>(column - 1)]),
              "a cell reads differently from its row at", [&] { return where(row, column); });
    }
  }
  const int outside[][2] = {{0, 1}, {height + 1, 1}, {1, 0}, {1, width + 1}};
  for (const auto& cell : outside) {
    bool refused = false;
    try {
      f.model.at(cell[0], cell[1]);
    } catch (const std::out_of_range&) {
      refused = true;
    }
    require(refused, "a cell off the screen was readable at",
            [&] { return where(cell[0], cell[1]); });
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int width = 1 + in.byte() % 200;
  const int height = 2 + in.byte() % 59;
  Fixture f(width, height);
  checkAlways(f);
  while (!in.empty()) {
    const std::uint8_t op = in.byte();
    switch (op & 7) {
      case 0:
        clear(f);
        break;
      case 1:
      case 2: {
        const int row = locateValue(in.byte(), height);
        const int column = locateValue(in.byte(), width);
        locate(f, row, column, kVisibilities[in.byte() % 6]);
        break;
      }
      default: {
        const unsigned lengthCode = op >> 4;
        std::string text;
        if (lengthCode <= 12) {
          text = in.text(lengthCode);
        } else if (lengthCode == 13) {
          text = in.text(in.byte());
        } else if (lengthCode == 14) {
          text = in.text(3u * in.byte());
        } else {
          const std::size_t count = 2u * in.byte();
          text.assign(count, static_cast<char>(in.byte()));
        }
        print(f, text, (op & 8) != 0);
        break;
      }
    }
    checkAlways(f);
  }
  checkEveryCell(f);
}

}  // namespace
}  // namespace modemcheck

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  modemcheck::run(data, size);
  return 0;
}
