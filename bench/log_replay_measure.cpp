// A recorded two-minute run played back from its log: a healthy modem on COM1 with the default
// carrier wait, nothing on the other ports, a key at the table and then 1, recorded on virtual
// time into a log held in memory. Each replay reads the log, runs the whole check against it and
// compares the two, as --replay does; its own record goes to memory as well.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "clock/virtual_clock.h"
#include "console/model/screen_model.h"
#include "console/screen.h"
#include "measures.h"
#include "process/run_end.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "simulated/hayes_modem.h"
#include "support/scripted_keyboard.h"
#include "trace/log_reader.h"
#include "trace/replay_comparison.h"
#include "trace/replay_services.h"

namespace modemcheck::bench {
namespace {

constexpr int kRuns = 50;

// The measured run, planned as the program plans one on a modem at /dev/modem.
RunPlan benchPlan() {
  RunPlan plan;
  plan.ports[ComPort{1}] = namedDevicePort("/dev/modem");
  return plan;
}

// The check through the program's own session, recorded into `sink`.
int runCheck(Clock& clock, const PortTable<SerialLine*>& lines, KeySource& keys, ScreenModel& model,
             TextLogSink& sink) {
  Screen screen(model);
  const RunPlan plan = benchPlan();
  RunServices services{.clock = clock,
                       .lines = lines,
                       .keys = keys,
                       .screen = screen,
                       .screenWidth = model.width(),
                       .screenHeight = model.height(),
                       .sinks = {&sink}};
  Session session(plan, services, RunSetup{});
  return session.run().outcome.exitStatus;
}

std::string recordRun(double& virtualSeconds) {
  VirtualClock clock;
  ScriptedKeyboard keys(clock);
  keys.typeWhenAsked("x");
  keys.typeWhenAsked("1");
  HayesModem modem(clock, ModemProfile{});
  TextLogSink sink;
  ScreenModel model(80, 25);
  runCheck(clock, {&modem, nullptr, nullptr, nullptr}, keys, model, sink);
  virtualSeconds = clock.monotonicNow();
  return sink.text();
}

// Reads, replays and compares; true when the replay agrees with the recording.
bool replayOnce(const std::string& log) {
  auto read = readLog(log);
  if (!std::holds_alternative<Recording>(read)) return false;
  const Recording& recording = std::get<Recording>(read);
  ReplayServices replayed(recording);
  TextLogSink sink;
  ScreenModel model(recording.width, recording.height);
  runCheck(replayed.clock(), replayed.lines(), replayed.keys(), model, sink);
  auto again = readLog(sink.text());
  return std::holds_alternative<Recording>(again) &&
         !firstDifference(recording, std::get<Recording>(again));
}

}  // namespace

std::vector<Row> measureLogReplay() {
  double virtualSeconds = 0.0;
  const std::string log = recordRun(virtualSeconds);
  long lines = 0;
  for (char c : log) lines += c == '\n' ? 1 : 0;
  bool agrees = replayOnce(log);  // warms the caches
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const double before = monotonicSeconds();
    agrees = replayOnce(log) && agrees;
    times.push_back(monotonicSeconds() - before);
  }
  const double median = quantile(times, 0.5);
  const double largest = quantile(times, 1.0);
  if (verbose || !agrees) {
    std::fprintf(stderr,
                 "log replay: %.1f s recorded, %ld lines (%zu bytes); %s; median %.3f ms, "
                 "largest %.3f ms\n",
                 virtualSeconds, lines, log.size(), agrees ? "agrees" : "DIFFERS", median * 1e3,
                 largest * 1e3);
  }
  return {
      {"6. --replay of a recorded " + fixed(virtualSeconds, 1) + " s run (read, replay, compare)," +
           " median of " + std::to_string(kRuns),
       fixed(median * 1e3, 3) + " ms", "< 1000 ms", agrees && largest < 1.0},
      {"6. the same, largest", fixed(largest * 1e3, 3) + " ms", "", true},
      {"6. that run's log",
       std::to_string(lines) + " lines, " + fixed(log.size() / 1024.0, 1) + " KiB", "", true},
  };
}

}  // namespace modemcheck::bench
