#include "run/run_plan.h"

#include <string_view>

#include "cli/command_line_parser.h"
#include "clock/real_clock.h"
#include "discovery/auto_ports.h"
#include "report/iso_time.h"
#include "trace/recording.h"

namespace modemcheck {
namespace {

RunMode modeOf(const CommandLine& line) {
  if (line.check) return RunMode::check;
  return line.batch ? RunMode::batch : RunMode::interactive;
}

}  // namespace

RunPlan planRun(const CommandLine& line, std::vector<std::string> arguments,
                const std::optional<PortMapping>& autoMapping) {
  RunPlan plan;
  plan.mode = modeOf(line);
  plan.simulate = line.simulate;
  plan.identify = line.identify;
  plan.verbose = line.verbose;
  plan.port = line.port;
  plan.timeout = line.timeout;
  plan.answerWait = line.answerWait;
  plan.report = line.report;
  plan.metricsPath = line.metricsPath;
  plan.arguments = std::move(arguments);
  plan.devices = autoMapping ? autoMapping->devices : line.devices;
  plan.autoMapped = autoMapping.has_value();
  if (autoMapping) plan.mappingLines = mappingLines(*autoMapping);
  for (ComPort i : allComPorts()) {
    // A port the automatic mapping filled is one the user asked for: its reason is always said.
    plan.asked[i] = line.named[i] || (autoMapping && !autoMapping->devices[i].empty());
    if (line.simulate) {
      plan.mappedBy[i] = i == ComPort{2} ? "simulated" : "none";
    } else if (line.named[i]) {
      plan.mappedBy[i] = "option";
    } else if (autoMapping) {
      plan.mappedBy[i] = plan.devices[i].empty() ? "none" : "auto";
      plan.mappingDetail[i] = autoMapping->details[i];
    } else {
      plan.mappedBy[i] = "default";
    }
  }
  return plan;
}

RunPlan planReplay(const CommandLine& line, std::vector<std::string> arguments,
                   const Recording& recording) {
  // The options of the recorded run, as far as they decide what the check does (--batch,
  // --check, --identify, --port, the ports named); this version's defaults when the recorded
  // command line does not parse here.
  std::vector<std::string_view> words(recording.arguments.begin(), recording.arguments.end());
  auto parsed = parseCommandLine(words);
  CommandLine recorded;
  if (auto* parsedLine = std::get_if<CommandLine>(&parsed)) {
    recorded.batch = parsedLine->batch;
    recorded.port = parsedLine->port;
    recorded.named = parsedLine->named;
    recorded.check = parsedLine->check;
    recorded.identify = parsedLine->identify;
    // The bound the recorded run ran under, --check's own and abbreviations included; format 1
    // logs come from versions without a bound and replay as they ran.
    if (recording.format >= 2) recorded.timeout = parsedLine->timeout;
    recorded.answerWait = parsedLine->answerWait;
  }
  recorded.report = line.report;
  recorded.metricsPath = line.metricsPath;
  recorded.verbose = line.verbose;
  const bool recordedAuto =
      std::holds_alternative<CommandLine>(parsed) && std::get<CommandLine>(parsed).autoPorts;
  RunPlan plan = planRun(recorded, std::move(arguments), std::nullopt);
  plan.replayPath = line.replayPath;
  plan.replay = &recording;
  // The ports are those the recorded run used, not this machine's defaults.
  for (ComPort i : allComPorts()) {
    const RecordedPort& port = recording.ports[i];
    switch (port.behind) {
      case RecordedPort::Behind::nothing:
        plan.devices[i].clear();
        plan.mappedBy[i] = "none";
        break;
      case RecordedPort::Behind::simulated:
        plan.devices[i] = "(simulated)";
        plan.mappedBy[i] = "simulated";
        break;
      case RecordedPort::Behind::device:
        plan.devices[i] = port.device;
        plan.mappedBy[i] = recorded.named[i] ? "option" : recordedAuto ? "auto" : "default";
        break;
    }
  }
  return plan;
}

RunSetup runSetup(const RunPlan& plan) {
  const timespec now = RealClock::calendarNow();
  RunSetup setup{
      .toolVersion = MODEMCHECK_VERSION,
      .startedAt = isoLocalTime(now),
      .startedEpoch = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9,
      .startedMonotonic = RealClock().monotonicNow(),
      .devices = plan.devices,
      .batch = plan.batch(),
      .port = plan.port,
      .mappedBy = plan.mappedBy,
      .mappingDetail = plan.mappingDetail,
      .timeout = plan.timeout,
      .answerWait = plan.answerWait > 0 ? std::optional<int>(plan.answerWait) : std::nullopt};
  if (plan.simulate) setup.devices = {"", "(simulated)", "", ""};
  return setup;
}

}  // namespace modemcheck
