// modemcheck: options, then the real or simulated services, then the check, then the exit status.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/modem_check.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/shown_text.h"
#include "cli/usage_text.h"
#include "clock/real_clock.h"
#include "clock/run_deadline.h"
#include "console/fatal_report.h"
#include "console/keys/no_keyboard.h"
#include "console/model/screen_model.h"
#include "console/terminal/plain_output.h"
#include "console/terminal/terminal_keyboard.h"
#include "console/terminal/terminal_renderer.h"
#include "console/terminal/write_all.h"
#include "discovery/discovery_commands.h"
#include "discovery/udev_serial_devices.h"
#include "process/crash_handler.h"
#include "process/job_control.h"
#include "process/run_end.h"
#include "process/termination_signals.h"
#include "report/batch_status.h"
#include "report/iso_time.h"
#include "report/json_report.h"
#include "report/metrics_text.h"
#include "report/plugin_line.h"
#include "report/report_file.h"
#include "report/run_outcome.h"
#include "serial/port_reasons.h"
#include "serial/rfc2217/remote_port.h"
#include "serial/termios_line.h"
#include "simulated/demo_profile.h"
#include "simulated/hayes_modem.h"
#include "trace/log_file.h"
#include "trace/log_reader.h"
#include "trace/quoted_text.h"
#include "trace/replay_comparison.h"
#include "trace/replay_services.h"
#include "trace/run_recorder.h"

namespace modemcheck {
namespace {

constexpr int kStandardWidth = 80;
constexpr int kStandardHeight = 25;

// The display: standard output when it is a terminal; otherwise the controlling terminal, when
// there is one, on which clear and locate still act.
int openDisplay() {
  return isatty(STDOUT_FILENO) ? STDOUT_FILENO
                               : ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

struct Lines {
  // The run's guard (what may be used, the lock files held); made before the lines that use it
  // and ended after them.
  std::unique_ptr<PortGuard> guard = std::make_unique<PortGuard>();
  PortTable<std::unique_ptr<SerialLine>> owned;
  PortTable<SerialLine*> raw() const {
    PortTable<SerialLine*> lines;
    for (ComPort port : allComPorts()) lines[port] = owned[port].get();
    return lines;
  }
};

Lines makeLines(const CommandLine& options, Clock& clock) {
  Lines lines;
  if (options.simulate) {
    lines.owned[ComPort{2}] = std::make_unique<HayesModem>(clock, demoModemProfile());
    return lines;
  }
  for (ComPort i : allComPorts()) {
    // A port the automatic mapping left without a device has no line, like a missing device.
    if (options.devices[i].empty()) continue;
    lines.owned[i] = rfc2217::remotePortLine(clock, options.devices[i]);
    if (!lines.owned[i])
      lines.owned[i] = std::make_unique<TermiosLine>(options.devices[i], *lines.guard);
  }
  return lines;
}

// Where the run's screen goes. Standard output carries only the plugin line with --check, and only
// the report with --report=-; the screen then goes to the controlling terminal, if it is not
// standard output itself, or nowhere. A monitoring system's check draws no screen at all.
// A terminal whose kind TERM names and terminfo cannot draw on (dumb, unknown) gets the plain
// lines a redirected standard output gets.
struct OutputPlan {
  explicit OutputPlan(const CommandLine& options)
      : outputIsTerminal(isatty(STDOUT_FILENO)),
        stdoutTaken(options.check || options.report == "-"),
        sequences(TerminalSequences::forTerminal(std::getenv("TERM"))),
        plainOutput((!outputIsTerminal || !sequences) && !stdoutTaken),
        display(options.check || (stdoutTaken && outputIsTerminal) ? -1 : openDisplay()) {}
  bool outputIsTerminal;
  bool stdoutTaken;
  std::optional<TerminalSequences> sequences;  // nothing: the terminal cannot be drawn on
  bool plainOutput;
  struct Display {
    explicit Display(int descriptor) : fd(descriptor) {}
    ~Display() {
      if (fd > STDERR_FILENO) ::close(fd);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    int fd;
  } display;
  // The screen is standard output itself: there the fatal-error report follows the screen.
  bool displayIsStdout() const { return display.fd == STDOUT_FILENO; }
};

// `ports` gets what became of each port, for the reasons said after the run.
// What ends the run besides its outcome, told on standard error once the terminal is restored.
struct EndReport {
  std::string internalError;
  int outputError = 0;  // errno of a failed write to standard output
};

// What a run records and what it plays back; all empty for the default run.
struct Tracing {
  std::vector<std::string> arguments;   // the command line, for the log's start
  LogSink* log = nullptr;               // --log
  const Recording* replay = nullptr;    // --replay
  TextLogSink* replayRecord = nullptr;  // the replay's record of itself, to compare
};

RunDescription describeRun(const CommandLine& options, const Tracing& tracing, TerminalSize size,
                           bool plainOutput, bool keysStream) {
  RunDescription run;
  run.version = MODEMCHECK_VERSION;
  run.arguments = tracing.arguments;
  run.width = size.width;
  run.height = size.height;
  run.plainOutput = plainOutput;
  run.keysStream = keysStream;
  for (ComPort i : allComPorts()) {
    if (tracing.replay != nullptr) {
      const RecordedPort& port = tracing.replay->ports[i];
      run.ports[i] = port.device;
      if (port.behind == RecordedPort::Behind::simulated) run.simulatedPort = i;
    } else if (!options.simulate) {
      run.ports[i] = options.devices[i];
    }
  }
  if (options.simulate) run.simulatedPort = ComPort{2};
  return run;
}

// `options` are those of the run the check makes: for a replay, the recorded run's. `ports` gets
// what became of each port, for the reasons said after the run.
RunOutcome runTheCheck(const CommandLine& options, const RunSetup& setup, const Tracing& tracing,
                       EndReport& report, PortReport& ports) {
  RealClock realClock;
  const Recording* replay = tracing.replay;
  std::optional<ReplayServices> replayed;
  if (replay != nullptr) replayed.emplace(*replay);
  Clock& runClock = replayed ? static_cast<Clock&>(replayed->clock()) : realClock;
  // --timeout bounds every wait of the run, the remote lines' connects and name lookups too. A
  // little of it is kept for the way out: the modem hung up, the port closed, the outputs.
  std::optional<RunDeadline> bounded;
  if (options.timeout) {
    const double reserve = std::min(1.0, *options.timeout / 10);
    const double start = replayed ? runClock.monotonicNow() : setup.startedMonotonic;
    bounded.emplace(runClock, start + *options.timeout - reserve, reserve / 2);
  }
  Clock& baseClock = bounded ? static_cast<Clock&>(*bounded) : runClock;
  Lines lines = replayed ? Lines{} : makeLines(options, baseClock);

  const OutputPlan output(options);
  const int displayFd = output.display.fd;
  // A replay prints for the screen the recorded run printed for.
  auto size = replay != nullptr
                  ? TerminalSize{replay->width, replay->height}
                  : terminalSize(displayFd).value_or(TerminalSize{kStandardWidth, kStandardHeight});
  ScreenModel model(size.width, size.height);
  std::optional<TerminalRenderer> renderer;
  if (displayFd >= 0 && output.sequences)
    renderer.emplace(model, displayFd, realClock, *output.sequences);
  std::optional<PlainOutput> plain;
  if (output.plainOutput) plain.emplace(STDOUT_FILENO, size.width, realClock);
  Screen screen(model, plain ? &*plain : nullptr);

  // Unattended, standard input is never looked at: no raw mode, no reads. A replay takes the
  // recorded keys instead.
  NoKeyboard noKeyboard;
  std::optional<TerminalKeyboard> keyboard;
  if (!options.batch && !replayed) keyboard.emplace(STDIN_FILENO);
  KeySource* keys = &noKeyboard;
  if (keyboard) keys = &*keyboard;
  if (replayed && !options.batch) keys = &replayed->keys();
  // A stop of the job gives the terminal back; the continue takes it again and redraws.
  JobControl jobControl(
      [&] {
        if (renderer) renderer->suspend();
        if (keyboard) keyboard->suspend();
      },
      [&] {
        if (keyboard) keyboard->resume();
        if (renderer) renderer->resume();
      });

  std::vector<LogSink*> sinks;
  if (tracing.log != nullptr) sinks.push_back(tracing.log);
  if (tracing.replayRecord != nullptr) sinks.push_back(tracing.replayRecord);
  std::optional<RunRecorder> recorder;
  PortTable<SerialLine*> portLines = replayed ? replayed->lines() : lines.raw();
  if (!sinks.empty()) {
    recorder.emplace(baseClock, sinks,
                     describeRun(options, tracing, size, output.plainOutput, keys->isStream()));
    portLines = recorder->lines(portLines);
    keys = &recorder->keys(*keys);
    screen.setObserver(&recorder->screen());
  }
  Clock& clock = recorder ? recorder->clock() : baseClock;
  InputClock console(clock, *keys);

  std::optional<RunOutcome> outcome;
  {
    // The port closes (and says so in the log) before the run's end is recorded.
    SerialPort port(clock, portLines);
    KeyedPortChoice keyed;
    AutomaticPortChoice automatic(options.port);
    ModemCheck check(screen, console, port,
                     options.batch ? static_cast<PortChoice&>(automatic) : keyed);
    check.AskIdentity = options.identify;
    check.QuickProbe = options.batch;
    check.AnswerWait = static_cast<std::int16_t>(options.answerWait);

    RunEndSeen end;
    try {
      check.runModemCheck();
    } catch (const RunEnd& runEnd) {
      end = endOfRun(check, runEnd);
    } catch (const FatalError& error) {
      if (recorder) {
        char record[64];
        std::snprintf(record, sizeof record, "fatal code=%d address=%04X:%04X", error.code,
                      error.address >> 16, error.address & 0xffffu);
        recorder->note(record);
      }
      // With the report on standard output, the fatal-error report goes to standard error.
      const bool onStdout = !output.stdoutTaken;
      if (renderer && output.displayIsStdout()) renderer->beginRawText();
      try {
        reportFatalError(error, console, onStdout ? STDOUT_FILENO : STDERR_FILENO,
                         !options.batch && !replayed && onStdout && isatty(STDIN_FILENO) &&
                             output.outputIsTerminal);
      } catch (const RunEnd&) {
        // The input ended while the report waited for its key: the report is out all the same.
      }
      end = {.ending = RunEnding::fatalError, .status = 255, .fatalCode = error.code};
    } catch (const OutputFailed& failure) {
      report.outputError = failure.error;
      end = {.ending = RunEnding::internalError, .status = 1};
    } catch (const std::exception& error) {
      report.internalError = error.what();
      if (recorder) recorder->note("internal-error " + quoteBytes(report.internalError));
      end = {.ending = RunEnding::internalError, .status = 70};
    }
    ports.outcomes = port.portOutcomes();
    outcome = collectOutcome(setup, check, port, end);
  }
  if (recorder) {
    recorder->finish(options.batch ? batchStatus(*outcome) : outcome->exitStatus);
    if (recorder->log().failure() != 0 && tracing.log != nullptr) {
      std::fprintf(stderr, "modemcheck: the log lacks everything from its line %ld on: %s\n",
                   recorder->log().failedAtLine(), std::strerror(recorder->log().failure()));
    }
  }
  return std::move(*outcome);
}

// The --metrics file: read by node_exporter, which runs as another user, so 0644 whatever the
// umask; written beside its place under a name the collector does not read, then renamed.
ReportFile metricsFile(const std::string& path) {
  return ReportFile(path, 0644, "the metrics file");
}

// The exit status; writes the report and the plugin line. Termination signals are still held
// off here, so a second one cannot cut the report short.
int finishRun(const CommandLine& options, RunOutcome& outcome) {
  markEnded(outcome, RealClock::calendarNow(), RealClock().monotonicNow());
  std::optional<PluginResult> plugin;
  if (options.batch) outcome.exitStatus = batchStatus(outcome);
  if (options.check) {
    plugin = pluginResult(outcome);
    outcome.exitStatus = plugin->status;
  }
  if (options.report) {
    if (auto failed = ReportFile(*options.report).write(reportText(outcome))) {
      std::fprintf(stderr, "modemcheck: %s\n", failed->c_str());
      if (plugin) {
        *plugin = pluginUsageError(*failed);
      } else if (outcome.ending != RunEnding::signal) {
        // A report asked for and lost is a fault of the run; a signal's status stays.
        outcome.exitStatus = kBatchFatal;
      }
    }
  }
  if (!options.metricsPath.empty()) {
    if (auto failed = metricsFile(options.metricsPath).write(metricsText(outcome))) {
      std::fprintf(stderr, "modemcheck: %s\n", failed->c_str());
      if (plugin) {
        *plugin = pluginUsageError(*failed);
      } else if (outcome.ending != RunEnding::signal) {
        outcome.exitStatus = kBatchFatal;
      }
    }
  }
  if (plugin) {
    writeAll(STDOUT_FILENO, plugin->line);
    return plugin->status;
  }
  return outcome.exitStatus;
}

int runCheck(const CommandLine& options, const RunSetup& setup, const Tracing& tracing,
             EndReport& report, PortReport& ports) {
  TerminationSignals signals;
  RunOutcome outcome = runTheCheck(options, setup, tracing, report, ports);
  int status = finishRun(options, outcome);
  return report.outputError != 0 ? 1 : status;  // as other tools end on a write error
}

// The screen model needs a scrolling region and a row below it. A display with fewer rows can
// show nothing at all, not even the fatal-error report: say so before anything is touched.
constexpr int kSmallestDisplayHeight = 2;

std::optional<std::string> displayTooSmall(const CommandLine& options) {
  const OutputPlan output(options);
  auto size = terminalSize(output.display.fd);
  if (!size || size->height >= kSmallestDisplayHeight) return std::nullopt;
  return "the terminal has " + std::to_string(size->height) + " row" +
         (size->height == 1 ? "" : "s") + "; the screen needs at least " +
         std::to_string(kSmallestDisplayHeight);
}

RunSetup setupOf(const CommandLine& options, const std::optional<PortMapping>& autoMapping) {
  const timespec now = RealClock::calendarNow();
  RunSetup setup{
      .toolVersion = MODEMCHECK_VERSION,
      .startedAt = isoLocalTime(now),
      .startedEpoch = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9,
      .startedMonotonic = RealClock().monotonicNow(),
      .devices = options.devices,
      .batch = options.batch,
      .port = options.port,
      .mappedBy = {},
      .mappingDetail = {},
      .timeout = options.timeout,
      .answerWait = options.answerWait > 0 ? std::optional<int>(options.answerWait) : std::nullopt};
  for (ComPort i : allComPorts()) {
    if (options.simulate) {
      setup.mappedBy[i] = i == ComPort{2} ? "simulated" : "none";
    } else if (options.named[i]) {
      setup.mappedBy[i] = "option";
    } else if (autoMapping) {
      setup.mappedBy[i] = options.devices[i].empty() ? "none" : "auto";
      setup.mappingDetail[i] = autoMapping->details[i];
    } else {
      setup.mappedBy[i] = "default";
    }
  }
  if (options.simulate) setup.devices = {"", "(simulated)", "", ""};
  return setup;
}

// The options of a recorded run, as far as they decide what the check does (--batch, --check,
// --identify, --port, the ports named); this version's defaults when the recorded command line does
// not parse here.
CommandLine recordedCommandLine(const Recording& recording) {
  std::vector<std::string_view> words(recording.arguments.begin(), recording.arguments.end());
  auto parsed = parseCommandLine(words);
  CommandLine options;
  if (auto* recorded = std::get_if<CommandLine>(&parsed)) {
    options.batch = recorded->batch;
    options.port = recorded->port;
    options.named = recorded->named;
    options.check = recorded->check;
    options.identify = recorded->identify;
    // Only a bound the recorded run was given: logs of versions without one replay as they ran.
    if (std::any_of(recording.arguments.begin(), recording.arguments.end(),
                    [](const std::string& word) {
                      return word == "--timeout" || word.starts_with("--timeout=");
                    }))
      options.timeout = recorded->timeout;
    options.answerWait = recorded->answerWait;
  }
  return options;
}

// A full disk or a closed descriptor must not pass for text that was shown.
int printText(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) != EOF && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "modemcheck: write error: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace
}  // namespace modemcheck

int main(int argc, char** argv) {
  using namespace modemcheck;
  auto parsed = parseCommandLine(argc, argv);
  if (auto* error = std::get_if<UsageError>(&parsed)) {
    // A monitoring system that runs the check reads the one line on standard output.
    if (error->pluginForm) {
      std::fputs(pluginUsageError(error->message).line.c_str(), stdout);
      return kPluginUnknown;
    }
    std::fprintf(stderr, "modemcheck: %s\n%s\n", error->message.c_str(), kTryHelpLine);
    return kExitUsage;
  }
  const CommandLine& options = std::get<CommandLine>(parsed);
  if (options.help) return printText(usageText(argv[0]));
  if (options.version) return printText(versionText());
  PortTable<std::string> named;
  for (ComPort i : allComPorts())
    if (options.named[i]) named[i] = options.devices[i];
  if (options.listDevices)
    return printDeviceList(stdout, options.autoPorts ? &named : nullptr,
                           options.listJson ? ListFormat::json : ListFormat::text);
  Tracing tracing;
  for (int i = 1; i < argc; ++i) tracing.arguments.emplace_back(argv[i]);
  // Both files are dealt with before anything else is touched: a run that cannot keep its log,
  // or a replay of something that is not a log, is a usage error.
  std::optional<FileLogSink> logFile;
  if (!options.logPath.empty()) {
    auto opened = openLogFile(options.logPath);
    if (auto* why = std::get_if<OutputFileRefusal>(&opened)) {
      const std::string message =
          "cannot create the log file '" + shownText(options.logPath) + "': " + why->reason;
      if (options.check) {
        std::fputs(pluginUsageError(message).line.c_str(), stdout);
        return kPluginUnknown;
      }
      std::fprintf(stderr, "modemcheck: %s\n%s\n", message.c_str(), kTryHelpLine);
      return kExitUsage;
    }
    logFile.emplace(std::get<int>(opened));
    tracing.log = &*logFile;
  }
  std::optional<Recording> recording;
  TextLogSink replayRecord;
  CommandLine runOptions = options;
  if (!options.replayPath.empty()) {
    auto read = readLogFile(options.replayPath);
    if (auto* error = std::get_if<LogError>(&read)) {
      if (error->line > 0) {
        std::fprintf(stderr, "modemcheck: %s:%ld: %s\n", shownText(options.replayPath).c_str(),
                     error->line, error->message.c_str());
      } else {
        std::fprintf(stderr, "modemcheck: cannot read the log '%s': %s\n",
                     shownText(options.replayPath).c_str(), error->message.c_str());
      }
      return kReplayUnusable;
    }
    recording.emplace(std::move(std::get<Recording>(read)));
    tracing.replay = &*recording;
    tracing.replayRecord = &replayRecord;
    runOptions = recordedCommandLine(*recording);
    runOptions.report = options.report;
    runOptions.metricsPath = options.metricsPath;
    runOptions.verbose = options.verbose;
  }

  std::optional<PortMapping> autoMapping;
  if (options.autoPorts && !options.simulate && !recording) {
    try {
      autoMapping = discoverPortMapping(named);
    } catch (const DiscoveryError& error) {
      if (runOptions.check) {
        std::fputs(pluginUsageError(std::string("--ports=auto: ") + error.what()).line.c_str(),
                   stdout);
        return kPluginUnknown;
      }
      std::fprintf(stderr, "modemcheck: --ports=auto: %s\n", error.what());
      return 255;
    }
    runOptions.devices = autoMapping->devices;
  }
  if (runOptions.report) {
    // A place that cannot take the report is found before any port is touched.
    if (auto unusable = ReportFile(*runOptions.report).checkWritable()) {
      if (runOptions.check) {
        std::fputs(pluginUsageError(*unusable).line.c_str(), stdout);
        return kPluginUnknown;
      }
      std::fprintf(stderr, "modemcheck: %s\n", unusable->c_str());
      return 2;
    }
  }
  if (!runOptions.metricsPath.empty()) {
    if (auto unusable = metricsFile(runOptions.metricsPath).checkWritable()) {
      if (runOptions.check) {
        std::fputs(pluginUsageError(*unusable).line.c_str(), stdout);
        return kPluginUnknown;
      }
      std::fprintf(stderr, "modemcheck: %s\n", unusable->c_str());
      return 2;
    }
  }
  const RunSetup setup = setupOf(runOptions, autoMapping);
  std::signal(SIGPIPE, SIG_IGN);
  installCrashHandler();
  if (auto tooSmall = displayTooSmall(runOptions)) {
    std::fprintf(stderr, "modemcheck: %s\n", tooSmall->c_str());
    return 255;
  }
  EndReport report;
  PortReport ports;
  ports.named = runOptions.named;
  // A port the automatic mapping filled is one the user asked for: its reason is always said.
  if (autoMapping) {
    for (ComPort i : allComPorts())
      if (!autoMapping->devices[i].empty()) ports.named[i] = true;
  }
  int status;
  try {
    status = runCheck(runOptions, setup, tracing, report, ports);
  } catch (const std::exception& error) {
    // Anything the check's own handlers did not see (setting up the run): never std::terminate.
    report.internalError = error.what();
    status = 70;
  }
  // Said after the run, once the terminal is restored: before it, the screen would wipe it.
  if (autoMapping) {
    for (const std::string& line : mappingLines(*autoMapping))
      std::fprintf(stderr, "modemcheck: %s\n", line.c_str());
    for (std::optional<PortOutcome>& outcome : ports.outcomes) {
      if (outcome && outcome->state == PortState::notMapped && outcome->detail.empty())
        outcome->detail = "--ports=auto found no device for it";
    }
  }
  // The simulated run has no devices to explain, and a run whose reader has gone (a closed
  // pipe) ends quietly.
  if (!runOptions.simulate && status != 128 + SIGPIPE) {
    for (const std::string& line : portReasonLines(ports, runOptions.verbose))
      std::fprintf(stderr, "modemcheck: %s\n", line.c_str());
  }
  if (!report.internalError.empty())
    std::fprintf(stderr, "modemcheck: internal error: %s\n", report.internalError.c_str());
  if (report.outputError != 0)
    std::fprintf(stderr, "modemcheck: write error: %s\n", std::strerror(report.outputError));
  if (recording) {
    // What the reader passed over, said once the screen is done with.
    for (const LogNote& note : recording->notes)
      std::fprintf(stderr, "modemcheck: %s:%ld: note: %s\n", shownText(options.replayPath).c_str(),
                   note.line, note.message.c_str());
    auto replayedRun = readLog(replayRecord.text());
    std::optional<std::string> difference;
    if (auto* run = std::get_if<Recording>(&replayedRun)) {
      difference = firstDifference(*recording, *run);
    } else {
      difference = "the replay's own record does not read back: line " +
                   std::to_string(std::get<LogError>(replayedRun).line) + ": " +
                   std::get<LogError>(replayedRun).message;
    }
    if (difference) {
      std::fprintf(stderr, "modemcheck: the replay differs from %s: %s\n",
                   shownText(options.replayPath).c_str(), difference->c_str());
      return 1;
    }
    return 0;
  }
  return status;
}
