#pragma once

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/model/screen_model.h"
#include "process/run_end.h"
#include "support/scripted_keyboard.h"
#include "support/scripted_line.h"

namespace modemcheck::testing {

// The check on virtual time with an 80 x 25 screen model. COM1 is `com1`, or the rig's own
// scripted line, whose bytes arrive exactly when a test says; the other ports have nothing.
struct CheckRig {
  explicit CheckRig(SerialLine* com1 = nullptr)
      : port(clock, {com1 != nullptr ? com1 : &line, nullptr, nullptr, nullptr}) {
    app.fillResultTables();
  }

  // Runs the whole check; the exit status it ends with.
  int runToEnd() {
    try {
      app.runModemCheck();
      return 0;
    } catch (const RunEnd& end) {
      return end.status;
    }
  }

  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  InputClock io{clock, keys};
  ScreenModel model{80, 25};
  Screen screen{model};
  ScriptedLine line{clock};
  SerialPort port;
  ModemCheck app{screen, io, port};
};

}  // namespace modemcheck::testing
