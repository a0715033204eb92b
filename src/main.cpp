// modemcheck: options, then the real or simulated services, then the check, then the exit status.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/modem_check.h"
#include "clock/real_clock.h"
#include "clock/run_end.h"
#include "clock/termination_signals.h"
#include "console/crash_handler.h"
#include "console/fatal_report.h"
#include "console/plain_output.h"
#include "console/screen_model.h"
#include "console/terminal_keyboard.h"
#include "console/terminal_renderer.h"
#include "options.h"
#include "serial/termios_line.h"
#include "sim/demo_profile.h"
#include "sim/hayes_modem.h"

namespace {

constexpr int kStandardWidth = 80;
constexpr int kStandardHeight = 25;

// The display: standard output when it is a terminal; otherwise the controlling terminal, when
// there is one, on which clear and locate still act.
struct Display {
  Display()
      : fd(isatty(STDOUT_FILENO) ? STDOUT_FILENO
                                 : ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)) {}
  ~Display() {
    if (fd > STDERR_FILENO) ::close(fd);
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  int fd;
};

struct Lines {
  std::array<std::unique_ptr<mc::SerialLine>, 4> owned;
  std::array<mc::SerialLine*, 4> raw() const {
    return {owned[0].get(), owned[1].get(), owned[2].get(), owned[3].get()};
  }
};

Lines makeLines(const modemcheck::Options& options, mc::Clock& clock) {
  Lines lines;
  if (options.simulate) {
    lines.owned[1] = std::make_unique<mc::HayesModem>(clock, mc::demoModemProfile());
    return lines;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    lines.owned[i] = std::make_unique<mc::TermiosLine>(options.devices[i]);
  }
  return lines;
}

int runCheck(const modemcheck::Options& options, std::string& internalError) {
  mc::TerminationSignals signals;
  mc::RealClock clock;
  Lines lines = makeLines(options, clock);

  const bool outputIsTerminal = isatty(STDOUT_FILENO);
  const Display terminal;
  const int displayFd = terminal.fd;
  auto size =
      mc::terminalSize(displayFd).value_or(mc::TerminalSize{kStandardWidth, kStandardHeight});
  mc::ScreenModel display(size.width, size.height);
  std::optional<mc::TerminalRenderer> renderer;
  if (displayFd >= 0) renderer.emplace(display, displayFd);
  std::optional<mc::PlainOutput> plain;
  if (!outputIsTerminal) plain.emplace(STDOUT_FILENO, size.width);
  mc::Screen screen(display, plain ? &*plain : nullptr);

  mc::TerminalKeyboard keyboard(STDIN_FILENO);
  mc::InputClock console(clock, keyboard);
  mc::SerialPort port(clock, lines.raw());
  mc::ModemCheck check(screen, console, port);

  int status = 0;
  try {
    check.runModemCheck();
  } catch (const mc::RunEnd& end) {
    status = end.status;
  } catch (const mc::FatalError& error) {
    if (renderer && outputIsTerminal) renderer->beginRawText();
    try {
      reportFatalError(error, console, STDOUT_FILENO, isatty(STDIN_FILENO) && outputIsTerminal);
    } catch (const mc::RunEnd&) {
      // The input ended while the report waited for its key: the report is out all the same.
    }
    status = 255;
  } catch (const std::exception& error) {
    internalError = error.what();
    status = 70;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = modemcheck::parseOptions(argc, argv);
  if (!parsed.options) {
    std::fprintf(stderr, "modemcheck: %s\n%s", parsed.error.c_str(),
                 modemcheck::usageText(argv[0]).c_str());
    return 2;
  }
  if (parsed.options->help) {
    std::fputs(modemcheck::usageText(argv[0]).c_str(), stdout);
    return 0;
  }
  if (parsed.options->version) {
    std::printf("modemcheck %s\n", MODEMCHECK_VERSION);
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  mc::installCrashHandler();
  std::string internalError;
  int status = runCheck(*parsed.options, internalError);
  if (!internalError.empty())
    std::fprintf(stderr, "modemcheck: internal error: %s\n", internalError.c_str());
  return status;
}
