// How soon the reader recognises a reply: a pseudo-terminal stands in for the modem's port, a
// writer thread puts "OK\r\n" on its master at random moments, and the reader on the slave, on the
// real clock, returns with OK. The latency runs from the write to the reader's return, both taken
// on the monotonic clock.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/modem_check.h"
#include "clock/real_clock.h"
#include "console/model/screen_model.h"
#include "console/screen.h"
#include "goals.h"
#include "measures.h"
#include "reply_timing.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "serial/termios_line.h"
#include "support/scripted_keyboard.h"

namespace modemcheck::bench {
namespace {

struct PseudoTerminal {
  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    if (const char* name = ptsname(master)) slavePath = name;
  }
  ~PseudoTerminal() {
    if (master >= 0) ::close(master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  int master = -1;
  std::string slavePath;
};

}  // namespace

std::vector<Row> measureRecognitionLatency(double* medianOut) {
  PseudoTerminal pty;
  RealClock clock;
  ScriptedKeyboard keys(clock);
  ScreenModel model(80, 25);
  Screen screen(model);
  TermiosLine line(pty.slavePath);
  // The check as the program puts it together, on this measure's own lines and keys.
  RunPlan plan;
  RunServices services{
      .clock = clock, .lines = {&line, nullptr, nullptr, nullptr}, .keys = keys, .screen = screen};
  Session session{plan, services, RunSetup{}};
  SerialPort& port = session.port();
  ModemCheck& check = session.check();
  fillResultTable(check);

  port.serialOpen(1, 8, 0, 9600, 0);
  port.serialWatchCarrier(0);
  if (pty.slavePath.empty() || !line.isOpen()) {
    std::fprintf(stderr, "latency: no pseudo-terminal to read from\n");
    return {{"3. recognition latency over a pty", "no pty", kRecognitionMedian.text, false}};
  }

  int wrong = 0;
  // The reader returns with OK only once the writer has written: nothing else could make it.
  std::vector<double> latencies = timeReplies(pty.master, wrong, [&] {
    check.readModemResponse();
    return check.ResponseCode == 1;
  });
  port.serialClose();

  const double median = quantile(latencies, 0.5);
  const double p99 = quantile(latencies, 0.99);
  const double largest = quantile(latencies, 1.0);
  std::fprintf(stderr, "latency: %zu replies recognised, %d not; largest %.3f ms\n",
               latencies.size(), wrong, largest * 1e3);
  bool complete = wrong == 0 && latencies.size() >= 200;
  if (medianOut != nullptr && complete) *medianOut = median;
  return {
      {"3. recognition latency over a pty, median of " + std::to_string(latencies.size()),
       fixed(median * 1e3, 3) + " ms", kRecognitionMedian.text,
       complete && kRecognitionMedian.metBy(median)},
      {"3. recognition latency, 99th percentile", fixed(p99 * 1e3, 3) + " ms", kRecognitionP99.text,
       complete && kRecognitionP99.metBy(p99)},
  };
}

}  // namespace modemcheck::bench
