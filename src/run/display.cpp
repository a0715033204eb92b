#include "run/display.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "console/fatal_report.h"
#include "process/run_end.h"
#include "trace/recording.h"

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

}  // namespace

Display::Display(const RunPlan& plan)
    : interactive_(!plan.batch() && !plan.replaying()),
      // Unattended, standard input is never looked at: no raw mode, no reads. A replay takes
      // the recorded keys instead.
      readsKeys_(interactive_),
      outputIsTerminal_(isatty(STDOUT_FILENO)),
      stdoutTaken_(plan.stdoutTaken()),
      sequences_(TerminalSequences::forTerminal(std::getenv("TERM"))),
      plainOutput_((!outputIsTerminal_ || !sequences_) && !stdoutTaken_),
      fd_(plan.check() || (stdoutTaken_ && outputIsTerminal_) ? -1 : openDisplay()),
      // A replay prints for the screen the recorded run printed for.
      size_(plan.replay != nullptr
                ? TerminalSize{plan.replay->width, plan.replay->height}
                : terminalSize(fd_).value_or(TerminalSize{kStandardWidth, kStandardHeight})) {}

Display::~Display() {
  // Given back in the order it was taken: the job control first, then the keys, the screen.
  jobControl_.reset();
  keyboard_.reset();
  screen_.reset();
  plain_.reset();
  renderer_.reset();
  if (fd_ > STDERR_FILENO) ::close(fd_);
}

std::optional<std::string> Display::tooSmall() const {
  auto size = terminalSize(fd_);
  if (!size || size->height >= kSmallestDisplayHeight) return std::nullopt;
  return "the terminal has " + std::to_string(size->height) + " row" +
         (size->height == 1 ? "" : "s") + "; the screen needs at least " +
         std::to_string(kSmallestDisplayHeight);
}

void Display::start() {
  model_.emplace(size_.width, size_.height);
  if (fd_ >= 0 && sequences_)
    renderer_ = std::make_unique<TerminalRenderer>(*model_, fd_, clock_, *sequences_);
  if (plainOutput_) plain_ = std::make_unique<PlainOutput>(STDOUT_FILENO, size_.width, clock_);
  screen_.emplace(*model_, plain_.get());
  if (readsKeys_) keyboard_ = std::make_unique<TerminalKeyboard>(STDIN_FILENO);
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
}

void Display::showFatalError(const FatalError& error, InputClock& console) {
  // With the report on standard output, the fatal-error report goes to standard error.
  const bool onStdout = !stdoutTaken_;
  if (renderer_ && fd_ == STDOUT_FILENO) renderer_->beginRawText();
  try {
    reportFatalError(error, console, onStdout ? STDOUT_FILENO : STDERR_FILENO,
                     interactive_ && onStdout && isatty(STDIN_FILENO) && outputIsTerminal_);
  } catch (const RunEnd&) {
    // The input ended while the report waited for its key: the report is out all the same.
  }
}

}  // namespace modemcheck
