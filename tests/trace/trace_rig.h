#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/model/screen_model.h"
#include "process/run_end.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "simulated/hayes_modem.h"
#include "support/screen_text.h"
#include "support/scripted_keyboard.h"
#include "trace/log_reader.h"
#include "trace/replay_comparison.h"
#include "trace/replay_services.h"
#include "trace/run_recorder.h"

namespace modemcheck::testing {

// What one run left: its log (or, for a replay, its record of itself), its screen and status.
struct TracedRun {
  std::string log;
  std::string screen;
  int status = 0;
  double runSeconds = 0;
};

// A test's run as the program plans one: the command line it records and a device for each
// port that has a line.
inline RunPlan testPlan(const PortTable<SerialLine*>& lines) {
  RunPlan plan;
  plan.arguments = {"--com1=/dev/modem"};
  for (ComPort port : allComPorts())
    if (lines[port] != nullptr) plan.ports[port] = namedDevicePort("/dev/com");
  return plan;
}

// Runs the check from `plan` on the given services through the program's own session, recorded
// in one text; what it left.
inline TracedRun tracedRun(const RunPlan& plan, Clock& clock, const PortTable<SerialLine*>& lines,
                           KeySource& keys, int width, int height) {
  TextLogSink sink;
  ScreenModel model(width, height);
  Screen screen(model);
  RunServices services{.clock = clock,
                       .lines = lines,
                       .keys = keys,
                       .screen = screen,
                       .screenWidth = width,
                       .screenHeight = height,
                       .sinks = {&sink}};
  Session session(plan, services, RunSetup{});
  const RunResult result = session.run();
  return {sink.text(), screenDump(model), result.outcome.exitStatus, result.runSeconds};
}

// A whole check on virtual time, recorded: `lines` behind COM1..COM4 (null for nothing), a user
// who presses a key at the table and then `choice`.
inline TracedRun recordRun(Clock& clock, PortTable<SerialLine*> lines,
                           const std::string& choice = "1") {
  ScriptedKeyboard keyboard(clock);
  keyboard.typeWhenAsked("x");
  keyboard.typeWhenAsked(choice);
  return tracedRun(testPlan(lines), clock, lines, keyboard, 80, 25);
}

inline Recording readBack(const std::string& log) {
  auto read = readLog(log);
  if (auto* error = std::get_if<LogError>(&read)) {
    throw std::runtime_error("line " + std::to_string(error->line) + ": " + error->message);
  }
  return std::get<Recording>(std::move(read));
}

// The check played against `recording`, recorded again the way the program records a replay.
inline TracedRun replayRun(const Recording& recording) {
  ReplayServices replayed(recording);
  return tracedRun(testPlan(replayed.lines()), replayed.clock(), replayed.lines(), replayed.keys(),
                   recording.width, recording.height);
}

// The same, planned the way the program plans a replay: the options that decide what the check
// does (--batch, --identify, --port, ...) taken from the recorded command line.
inline TracedRun replayRunAsPlanned(const Recording& recording) {
  ReplayServices replayed(recording);
  CommandLine line;
  line.replayPath = "run.log";
  const RunPlan plan = planReplay(line, {"--replay=run.log"}, recording);
  return tracedRun(plan, replayed.clock(), replayed.lines(), replayed.keys(), recording.width,
                   recording.height);
}

// The lines of `log` whose record (after the time and the run) starts with `kind`, without
// their times and runs.
inline std::vector<std::string> records(const std::string& log, const std::string& kind) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    std::string line = log.substr(at, end - at);
    at = end + 1;
    std::size_t start = line.find_first_not_of(' ');
    std::size_t space = line.find(' ', start);
    std::string record = line.substr(space + 1);
    if (record.starts_with(kRunTagPrefix)) record = record.substr(record.find(' ') + 1);
    if (record.starts_with(kind)) found.push_back(record);
  }
  return found;
}

}  // namespace modemcheck::testing
