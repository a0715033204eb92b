// Whole runs on virtual time: a healthy modem on COM1, nothing on the other ports, a user who
// presses a key at the table and then 1. Each run goes through the full timeline: the probe, the
// table, the choice, the carrier-detect test with its wait for the modem to give up on the
// answer, the ten-second wait and the DTR test.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/model/screen_model.h"
#include "console/screen.h"
#include "measures.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "simulated/hayes_modem.h"
#include "support/scripted_keyboard.h"

namespace modemcheck::bench {
namespace {

constexpr int kRuns = 50;

struct ReplayOutcome {
  double virtualSeconds = 0.0;
  bool carrierOk = false;
  bool dtrOk = false;
};

bool screenShows(const ScreenModel& model, const std::string& text) {
  for (int row = 1; row <= model.height(); ++row) {
    if (model.rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

ReplayOutcome replayOnce() {
  VirtualClock clock;
  ScriptedKeyboard keys(clock);
  keys.typeWhenAsked("x");
  keys.typeWhenAsked("1");
  ScreenModel model(80, 25);
  Screen screen(model);
  HayesModem modem(clock, ModemProfile{});
  // The check as the program puts it together, on this measure's own lines and keys.
  RunPlan plan;
  RunServices services{
      .clock = clock, .lines = {&modem, nullptr, nullptr, nullptr}, .keys = keys, .screen = screen};
  Session session{plan, services, RunSetup{}};
  ModemCheck& check = session.check();
  check.runModemCheck();
  return {clock.monotonicNow(), screenShows(model, "Carrier Detect Test Successful !"),
          screenShows(model, "Modem follows TRUE STATE of DTR")};
}

}  // namespace

std::vector<Row> measureReplay() {
  ReplayOutcome outcome = replayOnce();  // warms the caches and shows what a run does
  std::vector<double> times;
  int wrong = 0;
  const double start = monotonicSeconds();
  for (int i = 0; i < kRuns; ++i) {
    const double before = monotonicSeconds();
    ReplayOutcome run = replayOnce();
    times.push_back(monotonicSeconds() - before);
    if (!run.carrierOk || !run.dtrOk || run.virtualSeconds != outcome.virtualSeconds) ++wrong;
  }
  const double total = monotonicSeconds() - start;
  const double perRun = total / kRuns;
  const double median = quantile(times, 0.5);
  const double largest = quantile(times, 1.0);
  std::fprintf(stderr,
               "replay: %d runs of %.1f s virtual each (carrier %s, DTR %s), %d differed; "
               "median %.3f ms, largest %.3f ms\n",
               kRuns, outcome.virtualSeconds, outcome.carrierOk ? "ok" : "FAILED",
               outcome.dtrOk ? "ok" : "FAILED", wrong, median * 1e3, largest * 1e3);
  bool complete = outcome.carrierOk && outcome.dtrOk && wrong == 0;
  return {
      {"4. replay of a whole run (" + fixed(outcome.virtualSeconds, 1) +
           " s virtual), wall per run over " + std::to_string(kRuns),
       fixed(perRun * 1e3, 3) + " ms", "< 20 ms", complete && perRun < 0.020},
      {"4. replay, runs per second", fixed(kRuns / total, 0), "", true},
  };
}

}  // namespace modemcheck::bench
