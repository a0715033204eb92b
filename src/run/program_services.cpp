#include "run/program_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "console/fatal_report.h"
#include "serial/rfc2217/remote_port.h"
#include "serial/termios_line.h"
#include "simulated/demo_profile.h"
#include "simulated/hayes_modem.h"

namespace modemcheck {
namespace {

constexpr int kStandardWidth = 80;
constexpr int kStandardHeight = 25;
constexpr int kSmallestDisplayHeight = 2;

// The display: standard output when it is a terminal; otherwise the controlling terminal, when
// there is one, on which clear and locate still act.
int openDisplay() {
  return isatty(STDOUT_FILENO) ? STDOUT_FILENO
                               : ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

PortTable<std::unique_ptr<SerialLine>> makeLines(const RunPlan& plan, Clock& clock,
                                                 PortGuard& guard) {
  PortTable<std::unique_ptr<SerialLine>> lines;
  if (plan.replaying()) return lines;
  for (ComPort i : allComPorts()) {
    const PortPlan& port = plan.ports[i];
    if (port.source == PortSource::simulated) {
      lines[i] = std::make_unique<HayesModem>(clock, demoModemProfile());
      continue;
    }
    // A port the automatic mapping left without a device has no line, like a missing device.
    if (port.source != PortSource::device) continue;
    lines[i] = rfc2217::remotePortLine(clock, port.device);
    if (!lines[i]) lines[i] = std::make_unique<TermiosLine>(port.device, guard);
  }
  return lines;
}

// --timeout bounds every wait of the run, the remote lines' connects and name lookups too. A
// little of it is kept for the way out: the modem hung up, the port closed, the outputs.
std::optional<RunDeadline> deadlineOf(const RunPlan& plan, Clock& clock, double startedMonotonic) {
  if (!plan.timeout) return std::nullopt;
  const double reserve = std::min(1.0, *plan.timeout / 10);
  const double start = plan.replaying() ? clock.monotonicNow() : startedMonotonic;
  return std::optional<RunDeadline>(std::in_place, clock, start + *plan.timeout - reserve,
                                    reserve / 2);
}

}  // namespace

OutputPlan::OutputPlan(const RunPlan& plan)
    : outputIsTerminal(isatty(STDOUT_FILENO)),
      stdoutTaken(plan.stdoutTaken()),
      sequences(TerminalSequences::forTerminal(std::getenv("TERM"))),
      plainOutput((!outputIsTerminal || !sequences) && !stdoutTaken),
      display(plan.check() || (stdoutTaken && outputIsTerminal) ? -1 : openDisplay()) {}

OutputPlan::Display::~Display() {
  if (fd > STDERR_FILENO) ::close(fd);
}

bool OutputPlan::displayIsStdout() const {
  return display.fd == STDOUT_FILENO;
}

ProgramServices::ProgramServices(const RunPlan& plan, const RunSetup& setup,
                                 std::vector<LogSink*> sinks)
    : replayed_(plan.replay != nullptr ? std::optional<ReplayServices>(std::in_place, *plan.replay)
                                       : std::nullopt),
      runClock_(replayed_ ? static_cast<Clock&>(replayed_->clock()) : realClock_),
      bounded_(deadlineOf(plan, runClock_, setup.startedMonotonic)),
      baseClock_(bounded_ ? static_cast<Clock&>(*bounded_) : runClock_),
      guard_(std::make_unique<PortGuard>()),
      lines_(makeLines(plan, baseClock_, *guard_)),
      output_(plan),
      // A replay prints for the screen the recorded run printed for.
      size_(plan.replay != nullptr ? TerminalSize{plan.replay->width, plan.replay->height}
                                   : terminalSize(output_.display.fd)
                                         .value_or(TerminalSize{kStandardWidth, kStandardHeight})),
      model_(size_.width, size_.height),
      renderer_(output_.display.fd >= 0 && output_.sequences
                    ? std::make_unique<TerminalRenderer>(model_, output_.display.fd, realClock_,
                                                         *output_.sequences)
                    : nullptr),
      plain_(output_.plainOutput
                 ? std::make_unique<PlainOutput>(STDOUT_FILENO, size_.width, realClock_)
                 : nullptr),
      screen_(model_, plain_.get()),
      // Unattended, standard input is never looked at: no raw mode, no reads. A replay takes the
      // recorded keys instead.
      keyboard_(!plan.batch() && !plan.replaying()
                    ? std::make_unique<TerminalKeyboard>(STDIN_FILENO)
                    : nullptr) {
  KeySource* keys = &noKeyboard_;
  if (keyboard_) keys = &*keyboard_;
  if (replayed_ && !plan.batch()) keys = &replayed_->keys();
  // A stop of the job gives the terminal back; the continue takes it again and redraws.
  jobControl_.emplace(
      [this] {
        if (renderer_) renderer_->suspend();
        if (keyboard_) keyboard_->suspend();
      },
      [this] {
        if (keyboard_) keyboard_->resume();
        if (renderer_) renderer_->resume();
      });
  PortTable<SerialLine*> lines = replayed_ ? replayed_->lines() : PortTable<SerialLine*>{};
  if (!replayed_) {
    for (ComPort port : allComPorts()) lines[port] = lines_[port].get();
  }
  const bool interactive = !plan.batch() && !plan.replaying();
  services_.emplace(RunServices{
      .clock = baseClock_,
      .lines = lines,
      .keys = *keys,
      .screen = screen_,
      .screenWidth = size_.width,
      .screenHeight = size_.height,
      .plainOutput = output_.plainOutput,
      .sinks = std::move(sinks),
      .showFatalError = [this, interactive](const FatalError& error, InputClock& console) {
        // With the report on standard output, the fatal-error report goes to standard error.
        const bool onStdout = !output_.stdoutTaken;
        if (renderer_ && output_.displayIsStdout()) renderer_->beginRawText();
        try {
          reportFatalError(
              error, console, onStdout ? STDOUT_FILENO : STDERR_FILENO,
              interactive && onStdout && isatty(STDIN_FILENO) && output_.outputIsTerminal);
        } catch (const RunEnd&) {
          // The input ended while the report waited for its key: the report is out all the same.
        }
      }});
}

std::optional<std::string> displayTooSmall(const RunPlan& plan) {
  const OutputPlan output(plan);
  auto size = terminalSize(output.display.fd);
  if (!size || size->height >= kSmallestDisplayHeight) return std::nullopt;
  return "the terminal has " + std::to_string(size->height) + " row" +
         (size->height == 1 ? "" : "s") + "; the screen needs at least " +
         std::to_string(kSmallestDisplayHeight);
}

}  // namespace modemcheck
