// A whole check of a modem behind an RFC 2217 server, on virtual time: the network line carries
// the probe, the carrier test and the DTR test exactly as a local line does.

#include <gtest/gtest.h>

#include <memory>

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/model/screen_model.h"
#include "process/run_end.h"
#include "remote/scripted_server.h"
#include "serial/rfc2217/rfc2217_line.h"
#include "simulated/demo_profile.h"
#include "simulated/hayes_modem.h"
#include "support/screen_text.h"
#include "support/scripted_keyboard.h"

namespace modemcheck::testing {
namespace {

struct RemoteRun {
  explicit RemoteRun(ModemProfile profile = demoModemProfile()) : modem(clock, profile) {
    auto owned = std::make_unique<ScriptedServer>(clock, ServerBehaviour{}, &modem);
    server = owned.get();
    line = std::make_unique<rfc2217::Rfc2217Line>(clock, rfc2217::RemoteAddress{"192.0.2.1", 2217},
                                                  std::move(owned));
    port.emplace(clock, PortTable<SerialLine*>{nullptr, line.get(), nullptr, nullptr});
    app.emplace(screen, io, *port);
    app->fillResultTables();
  }

  int runToEnd() {
    try {
      app->runModemCheck();
      return 0;
    } catch (const RunEnd& end) {
      return end.status;
    }
  }

  bool screenShows(const std::string& text) const {
    for (const std::string& row : screenRows(model))
      if (row.find(text) != std::string::npos) return true;
    return false;
  }

  VirtualClock clock;
  HayesModem modem;
  ScriptedServer* server = nullptr;
  std::unique_ptr<rfc2217::Rfc2217Line> line;
  ScriptedKeyboard keys{clock};
  InputClock io{clock, keys};
  ScreenModel model{80, 25};
  Screen screen{model};
  std::optional<SerialPort> port;
  std::optional<ModemCheck> app;
};

TEST(RemoteRun, AModemBehindAServerPassesBothTests) {
  RemoteRun run;
  run.keys.typeWhenAsked("x");
  run.keys.typeWhenAsked("2");
  EXPECT_EQ(run.runToEnd(), 0);
  // The demo modem answers at 1200, 2400 and 9600 baud: the server set each speed as asked.
  EXPECT_EQ(run.app->OkTable[2], (std::array<std::int16_t, 5>{0, 0, 1, 1, 1}));
  EXPECT_TRUE(run.screenShows("Carrier Detect Test Successful !")) << screenDump(run.model);
  EXPECT_TRUE(run.screenShows("CARRIERLOST Routine shows NO CARRIER")) << screenDump(run.model);
  EXPECT_TRUE(run.screenShows("Modem follows TRUE STATE of DTR")) << screenDump(run.model);
  EXPECT_FALSE(run.server->dtr()) << "DTR is down at the end of the run";
  EXPECT_FALSE(run.line->isOpen());
  EXPECT_TRUE(run.line->failure().empty()) << run.line->failure();
  // The whole run's waits (the probe's pauses, the carrier test's wait for NO CARRIER, the ten
  // settling seconds) went by on virtual time.
  EXPECT_GT(run.clock.monotonicNow(), 30.0);
  EXPECT_LT(run.clock.monotonicNow(), 150.0);
}

TEST(RemoteRun, AModemThatIgnoresDtrIsToldApartThroughTheServer) {
  ModemProfile profile = demoModemProfile();
  profile.dtrReaction = DtrReaction::Ignored;
  RemoteRun run(profile);
  run.keys.typeWhenAsked("x");
  run.keys.typeWhenAsked("2");
  EXPECT_EQ(run.runToEnd(), 0);
  EXPECT_TRUE(run.screenShows("Modem may not follow TRUE STATE of DTR")) << screenDump(run.model);
}

}  // namespace
}  // namespace modemcheck::testing
