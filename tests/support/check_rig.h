#pragma once

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/model/screen_model.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "support/scripted_keyboard.h"
#include "support/scripted_line.h"

namespace modemcheck::testing {

// The check on virtual time with an 80 x 25 screen model, put together as the program puts an
// interactive run together. COM1 is `com1`, or the rig's own scripted line, whose bytes arrive
// exactly when a test says; the other ports have nothing.
struct CheckRig {
  explicit CheckRig(SerialLine* com1 = nullptr)
      : services{.clock = clock,
                 .lines = {{com1 != nullptr ? com1 : &line, nullptr, nullptr, nullptr}},
                 .keys = keys,
                 .screen = screen} {
    app.fillResultTables();
  }

  // Runs the whole check; the exit status it ends with.
  int runToEnd() { return session.run().outcome.exitStatus; }

  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  ScreenModel model{80, 25};
  Screen screen{model};
  ScriptedLine line{clock};
  RunPlan plan;
  RunServices services;
  Session session{plan, services, RunSetup{}};
  InputClock& io = session.console();
  SerialPort& port = session.port();
  ModemCheck& app = session.check();
};

}  // namespace modemcheck::testing
