/*
 * Tells the observer of each accepted operation before carrying it out, so a print whose write
 * throws has already been reported. Prints sent to the plain output leave the display's cells and
 * position untouched. Holding and releasing do nothing without one.
 */
#include "console/screen.h"

#include "console/model/fatal_error.h"
#include "console/model/screen_model.h"
#include "console/terminal/plain_output.h"

namespace modemcheck {

namespace {
constexpr int kImpossibleArgument = 5;
}  // namespace

Screen::Screen(ScreenModel& display, PlainOutput* plain) : display_(display), plain_(plain) {}

void Screen::screenClear() {
  if (observer_ != nullptr) observer_->onScreenClear();
  display_.clear();
}

void Screen::screenLocate(int row, int column, std::optional<int> visibility, CallSite where) {
  // Checked before anything is told or changed, so a refused call leaves no trace: with W = 80,
  // column 80 passes and 81 raises the error.
  if (row < 1 || row > display_.height() || column < 1 || column > display_.width() ||
      (visibility && *visibility != 0 && *visibility != 1)) {
    raiseFatalError(kImpossibleArgument, where);
  }
  if (observer_ != nullptr) observer_->onScreenLocate(row, column);
  if (visibility) display_.setCursorVisible(*visibility == 1);
  display_.locate(row, column);
}

void Screen::screenPrint(std::string_view text, bool lineEnd) {
  if (observer_ != nullptr) observer_->onScreenPrint(text, lineEnd);
  if (plain_ != nullptr) {
    plain_->print(text, lineEnd);
  } else {
    display_.print(text, lineEnd);
  }
}

void Screen::holdOutput() {
  if (plain_ != nullptr) plain_->hold();
}

void Screen::releaseOutput() {
  if (plain_ != nullptr) plain_->release();
}

}  // namespace modemcheck
