#include "run/run_plan.h"

#include <charconv>
#include <string_view>

#include "app/answer_wait_budget.h"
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

// The answer wait the recorded run set (its "ATS7=N" command), whatever chose it: its own
// --answer-wait, or the one its version gave a --check; 0 when it set none.
int recordedAnswerWait(const Recording& recording) {
  constexpr std::string_view kSetting = "ATS7=";
  for (const RecordedPort& port : recording.ports) {
    for (const RecordedSession& session : port.sessions) {
      for (const RecordedStimulus& stimulus : session.stimuli) {
        if (stimulus.kind != RecordedStimulus::Kind::send || !stimulus.bytes.starts_with(kSetting))
          continue;
        int seconds = 0;
        const char* digits = stimulus.bytes.data() + kSetting.size();
        const char* end = stimulus.bytes.data() + stimulus.bytes.size();
        auto [stop, error] = std::from_chars(digits, end, seconds);
        if (error == std::errc{} && stop != digits && seconds > 0) return seconds;
      }
    }
  }
  return 0;
}

}  // namespace

bool RunPlan::simulated() const {
  for (const PortPlan& port : ports)
    if (port.source == PortSource::simulated) return true;
  return false;
}

PortTable<std::string> RunPlan::devices() const {
  PortTable<std::string> devices;
  for (ComPort i : allComPorts()) {
    if (ports[i].source == PortSource::device) devices[i] = ports[i].device;
    if (ports[i].source == PortSource::simulated) devices[i] = "(simulated)";
  }
  return devices;
}

RunPlan planRun(const CommandLine& line, std::vector<std::string> arguments,
                const std::optional<PortMapping>& autoMapping) {
  RunPlan plan;
  plan.mode = modeOf(line);
  plan.identify = line.identify;
  plan.lineTest = line.lineTest;
  plan.simulatedLine = line.simulatedLine;
  plan.verbose = line.verbose;
  plan.port = line.port;
  plan.timeout = line.timeout;
  plan.answerWait = line.answerWait;
  // A check left to its own answer wait gets the one that fits its bound, so that a modem that
  // fails the carrier test is reported before the bound, not cut off by it.
  // The line test's time comes off the bound first.
  if (plan.check() && plan.answerWait == 0 && plan.timeout)
    plan.answerWait = answerWaitWithin(*plan.timeout - (line.lineTest ? kLineTestLongest : 0.0));
  plan.report = line.report;
  plan.metricsPath = line.metricsPath;
  plan.arguments = std::move(arguments);
  plan.autoMapped = autoMapping.has_value();
  if (autoMapping) plan.mappingLines = mappingLines(*autoMapping);
  for (ComPort i : allComPorts()) {
    PortPlan& port = plan.ports[i];
    if (line.simulate) {
      // The simulated modem sits on COM2, and nothing else is there.
      if (i == ComPort{2}) {
        port.source = PortSource::simulated;
        port.mappedBy = MappedBy::simulated;
      }
      continue;
    }
    port.device = autoMapping ? autoMapping->devices[i] : line.devices[i];
    port.source = port.device.empty() ? PortSource::none : PortSource::device;
    // A port the automatic mapping filled is one the user asked for: its reason is always said.
    port.named = line.named[i] || (autoMapping && !autoMapping->devices[i].empty());
    if (line.named[i]) {
      port.mappedBy = MappedBy::option;
    } else if (autoMapping) {
      port.mappedBy = port.device.empty() ? MappedBy::none : MappedBy::automatic;
      port.mappingDetail = autoMapping->details[i];
    } else {
      port.mappedBy = MappedBy::byDefault;
    }
  }
  return plan;
}

RunPlan planReplay(const CommandLine& line, std::vector<std::string> arguments,
                   const Recording& recording) {
  // The options of the recorded run, as far as they decide what the check does (--batch,
  // --check, --identify, --line-test, --port, the ports named); this version's defaults when the
  // recorded command line does not parse here.
  std::vector<std::string_view> words(recording.arguments.begin(), recording.arguments.end());
  auto parsed = parseCommandLine(words);
  CommandLine recorded;
  if (auto* parsedLine = std::get_if<CommandLine>(&parsed)) {
    recorded.batch = parsedLine->batch;
    recorded.port = parsedLine->port;
    recorded.named = parsedLine->named;
    recorded.check = parsedLine->check;
    recorded.identify = parsedLine->identify;
    recorded.lineTest = parsedLine->lineTest;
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
  // The answer wait is the one the recorded run sent, so a log of a version that chose another
  // (or none) for a --check replays as it ran.
  plan.answerWait = recordedAnswerWait(recording);
  plan.replayPath = line.replayPath;
  plan.replay = &recording;
  // The ports are those the recorded run used, not this machine's defaults: each one's source is
  // the recording's.
  for (ComPort i : allComPorts()) {
    const RecordedPort& recordedPort = recording.ports[i];
    PortPlan& port = plan.ports[i];
    port.recorded = true;
    port.mappingDetail.clear();
    switch (recordedPort.behind) {
      case RecordedPort::Behind::nothing:
        port.source = PortSource::none;
        port.device.clear();
        port.mappedBy = MappedBy::none;
        break;
      case RecordedPort::Behind::simulated:
        port.source = PortSource::simulated;
        port.device.clear();
        port.mappedBy = MappedBy::simulated;
        break;
      case RecordedPort::Behind::device:
        port.source = PortSource::device;
        port.device = recordedPort.device;
        port.mappedBy = recorded.named[i] ? MappedBy::option
                        : recordedAuto    ? MappedBy::automatic
                                          : MappedBy::byDefault;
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
      .devices = plan.devices(),
      .batch = plan.batch(),
      .port = plan.port,
      .mappedBy = {},
      .mappingDetail = {},
      .timeout = plan.timeout,
      .answerWait = plan.answerWait > 0 ? std::optional<int>(plan.answerWait) : std::nullopt};
  for (ComPort i : allComPorts()) {
    setup.mappedBy[i] = plan.ports[i].mappedBy;
    setup.mappingDetail[i] = plan.ports[i].mappingDetail;
  }
  return setup;
}

}  // namespace modemcheck
