#include "run/prepared_run.h"

#include <cstdio>

#include "cli/exit_status.h"
#include "cli/shown_text.h"
#include "cli/usage_text.h"
#include "discovery/discovery_commands.h"
#include "discovery/udev_serial_devices.h"
#include "report/plugin_line.h"
#include "report/report_file.h"
#include "run/after_run.h"
#include "trace/log_file.h"
#include "trace/log_reader.h"

namespace modemcheck {
namespace {

// A run that cannot start under --check says so in the one line a monitoring system reads.
int refuse(bool check, const std::string& message, int status) {
  if (check) {
    std::fputs(pluginUsageError(message).line.c_str(), stdout);
    return kPluginUnknown;
  }
  std::fprintf(stderr, "modemcheck: %s\n", message.c_str());
  return status;
}

}  // namespace

std::vector<LogSink*> PreparedRun::sinks() {
  std::vector<LogSink*> sinks;
  if (log) sinks.push_back(&*log);
  if (recording) sinks.push_back(&replayRecord);
  return sinks;
}

std::variant<std::unique_ptr<PreparedRun>, int> prepareRun(const CommandLine& line, int argc,
                                                           const char* const* argv) {
  auto run = std::make_unique<PreparedRun>();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!line.logPath.empty()) {
    auto opened = openLogFile(line.logPath);
    if (auto* why = std::get_if<OutputFileRefusal>(&opened)) {
      const std::string message =
          "cannot create the log file '" + shownText(line.logPath) + "': " + why->reason;
      if (line.check) {
        std::fputs(pluginUsageError(message).line.c_str(), stdout);
        return kPluginUnknown;
      }
      std::fprintf(stderr, "modemcheck: %s\n%s\n", message.c_str(), kTryHelpLine);
      return kExitUsage;
    }
    run->log.emplace(std::get<int>(opened));
  }
  if (!line.replayPath.empty()) {
    auto read = readLogFile(line.replayPath);
    if (auto* error = std::get_if<LogError>(&read)) {
      if (error->line > 0) {
        std::fprintf(stderr, "modemcheck: %s:%ld: %s\n", shownText(line.replayPath).c_str(),
                     error->line, error->message.c_str());
      } else {
        std::fprintf(stderr, "modemcheck: cannot read the log '%s': %s\n",
                     shownText(line.replayPath).c_str(), error->message.c_str());
      }
      return kReplayUnusable;
    }
    run->recording.emplace(std::move(std::get<Recording>(read)));
    run->plan = planReplay(line, std::move(arguments), *run->recording);
  } else {
    std::optional<PortMapping> autoMapping;
    if (line.autoPorts && !line.simulate) {
      PortTable<std::string> named;
      for (ComPort i : allComPorts())
        if (line.named[i]) named[i] = line.devices[i];
      try {
        autoMapping = discoverPortMapping(named);
      } catch (const DiscoveryError& error) {
        return refuse(line.check, std::string("--ports=auto: ") + error.what(), kExitFatal);
      }
    }
    run->plan = planRun(line, std::move(arguments), autoMapping);
  }
  // A place that cannot take the report is found before any port is touched.
  if (run->plan.report) {
    if (auto unusable = run->report.emplace(*run->plan.report).prepare())
      return refuse(run->plan.check(), *unusable, kExitUsage);
  }
  if (!run->plan.metricsPath.empty()) {
    if (auto unusable =
            run->metrics.emplace(run->plan.metricsPath, 0644, "the metrics file").prepare())
      return refuse(run->plan.check(), *unusable, kExitUsage);
  }
  run->setup = runSetup(run->plan);
  return run;
}

}  // namespace modemcheck
