/*
 * Turns a parsed command line into a run ready to start, or into the first refusal met. The log is
 * opened first, then the plan is made from a recording or from the command line, then the output
 * files are prepared. All of it lives in one heap-allocated PreparedRun, since the plan and the
 * sinks point into it: it must stay in place and outlive them.
 */
#include "run/prepared_run.h"

#include "cli/exit_status.h"
#include "cli/shown_text.h"
#include "discovery/discovery_commands.h"
#include "discovery/udev_serial_devices.h"
#include "trace/log_file.h"
#include "trace/log_reader.h"

namespace modemcheck {

std::vector<LogSink*> PreparedRun::sinks() {
  std::vector<LogSink*> sinks;
  if (log) sinks.push_back(&*log);
  if (recording) sinks.push_back(&replayRecord);
  return sinks;
}

std::variant<std::unique_ptr<PreparedRun>, Refusal> prepareRun(const CommandLine& line, int argc,
                                                               const char* const* argv) {
  auto run = std::make_unique<PreparedRun>();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!line.logPath.empty()) {
    auto opened = openLogFile(line.logPath);
    if (auto* why = std::get_if<OutputFileRefusal>(&opened)) {
      return Refusal{"cannot create the log file '" + shownText(line.logPath) + "': " + why->reason,
                     kExitUsage};
    }
    run->log.emplace(std::get<int>(opened));
  }
  if (!line.replayPath.empty()) {
    auto read = readLogFile(line.replayPath);
    if (auto* error = std::get_if<LogError>(&read)) {
      // The file is named right but holds no run to replay.
      const std::string where =
          error->line > 0 ? shownText(line.replayPath) + ":" + std::to_string(error->line) + ": "
                          : "cannot read the log '" + shownText(line.replayPath) + "': ";
      return Refusal{where + error->message, kReplayUnusable, false};
    }
    // Stored before planning, because the plan keeps a pointer to this very object.
    run->recording.emplace(std::move(std::get<Recording>(read)));
    run->plan = planReplay(line, std::move(arguments), *run->recording);
  } else {
    std::optional<PortMapping> autoMapping;
    if (line.autoPorts && !line.simulate) {
      PortTable<std::string> named;
      // Discovery is told only the devices the user named; a default device is not passed on as a
      // choice.
      for (ComPort i : allComPorts())
        if (line.named[i]) named[i] = line.devices[i];
      try {
        autoMapping = discoverPortMapping(named);
      } catch (const DiscoveryError& error) {
        return Refusal{std::string("--ports=auto: ") + error.what(), kExitFatal, false};
      }
    }
    run->plan = planRun(line, std::move(arguments), autoMapping);
  }
  // A place that cannot take the report is found before any port is touched.
  if (run->plan.report) {
    if (auto unusable = run->report.emplace(*run->plan.report).prepare())
      return Refusal{*unusable, kExitUsage};
  }
  if (!run->plan.metricsPath.empty()) {
    if (auto unusable =
            run->metrics.emplace(run->plan.metricsPath, 0644, "the metrics file").prepare())
      return Refusal{*unusable, kExitUsage};
  }
  // Comes last: it copies from the finished plan, and --timeout counts from the moment taken here,
  // so time spent on discovery is not charged to it.
  run->setup = runSetup(run->plan);
  return run;
}

}  // namespace modemcheck
