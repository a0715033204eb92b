#pragma once

// console/: the console and clock services the check calls: the screen (this file), keys, time
// of day and pauses (input_clock.h, settle_pause.h) and the fatal-error report. Inside, apart:
// model/ (the screen model and text rules, pure), keys/ (the key decoder, pure) and terminal/
// (raw mode, rendering, the keyboard, writes: the only part that touches the terminal). May
// include clock/ and process/; never app/ or serial/.

#include <optional>
#include <string_view>

#include "console/model/fatal_error.h"

namespace modemcheck {

class ScreenModel;
class ScreenObserver;
class PlainOutput;

// Told about each screen operation the check calls, whether it goes to the display or to the
// plain output; a recorder of the run listens here.
class ScreenCallObserver {
 public:
  virtual ~ScreenCallObserver() = default;
  virtual void onScreenClear() = 0;
  virtual void onScreenLocate(int row, int column) = 0;
  virtual void onScreenPrint(std::string_view text, bool lineEnd) = 0;
};

// The three screen operations the check calls. Prints go to the display (the model, rendered on
// the terminal when there is one) or, when standard output is not a terminal, to the plain
// output; clear and locate always act on the display only.
class Screen {
 public:
  // `display` is the cell model. `plain` is null when standard output is the display.
  explicit Screen(ScreenModel& display, PlainOutput* plain = nullptr);

  void screenClear();
  // Row 1..H, column 1..W, visibility 0 or 1 or left out; anything else is fatal error 5.
  void screenLocate(int row, int column, std::optional<int> visibility = std::nullopt,
                    CallSite where = CallSite::current());
  void screenPrint(std::string_view text, bool lineEnd);

  // Lines printed one right after the other, with nothing done in between, reach the plain
  // output in one write: held from holdOutput() to releaseOutput(). The display is unchanged.
  void holdOutput();
  void releaseOutput();

  ScreenModel& display() { return display_; }
  // At most one observer; null detaches it.
  void setObserver(ScreenCallObserver* observer) { observer_ = observer; }

 private:
  ScreenModel& display_;
  PlainOutput* plain_;
  ScreenCallObserver* observer_ = nullptr;
};

}  // namespace modemcheck
