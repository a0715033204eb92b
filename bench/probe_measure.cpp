// The probe of COM1..COM4 with nothing behind any port, on the real clock, as the program runs it
// when no modem is attached: sixteen passes of about 2.8 s that do nothing but wait. The ports are
// four empty pseudo-terminals behind the run's port guard (with a lock directory of its own), so
// every open goes through all of the guard's checks, as on a machine with idle serial ports.
//
// From the one run: each pause's return against the moment the pause rule gives, and the probe's
// total against the total the rules give. What the passes cost is priced on the built program
// beside the reference pass (probe_cost_measure.cpp).

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/modem_check.h"
#include "clock/real_clock.h"
#include "console/model/screen_model.h"
#include "console/screen.h"
#include "console/settle_pause.h"
#include "goals.h"
#include "measures.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "serial/com_port.h"
#include "serial/port_guard.h"
#include "serial/serial_observer.h"
#include "serial/termios_line.h"
#include "support/pseudo_terminal.h"
#include "support/scripted_keyboard.h"

namespace modemcheck::bench {
namespace {

constexpr double kTick = SettlePause::kTick;
constexpr int kTicksPerPause = SettlePause::kTicksPerPause;

// A lock directory of the bench's own, removed with it: the machine's /run/lock is left alone.
struct LockDirectory {
  LockDirectory() {
    char pattern[] = "/tmp/modemcheck-bench-locks.XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~LockDirectory() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  std::string path;
};

// One settle pause as the probe made it.
struct PauseTiming {
  double calledAt;  // the serial step just before it
  double ideal;     // when the pause rule says it returns
  double returnedAt;
};

// One pass: the moment its reader started, with the time of day then, for the ideal timeline.
struct ReadStart {
  double at;
  double timeOfDay;
  double endedAt = 0.0;  // the DTR drop right after the reader returned
};

// When an idle read that starts at the monotonic moment `startsAt` ends by the rules: at the first
// hundredth of the time of day at which the clock has passed the deadline one second after the
// start. The time of day is mapped onto the monotonic scale as it stood when the pass's read
// really started (it may be slewed slightly over a whole probe).
double idealReadEnd(const ReadStart& read, double startsAt) {
  double offset = read.timeOfDay - read.at;
  auto hundredths = static_cast<long long>(std::floor((startsAt + offset) * 100.0 + 1e-6));
  return static_cast<double>(hundredths + 101) / 100.0 - offset;
}

// Watches the probe through the serial steps around each pause. In a pass the steps are: open,
// watch-carrier (pause), DTR up (pause), send, read, DTR down (pause), close. A pause starts
// right after the step before it and has returned at the step after it. A port that never opened
// reports no close, so the last pause of a pass is seen to return at the next pass's open (after
// the few lines the pass prints, microseconds) or at the end of the probe.
class PauseWatch : public SerialObserver {
 public:
  PauseWatch(RealClock& clock, const InputClock& console) : clock_(clock), console_(console) {}

  void onOpen(int, long, bool) override { pauseReturned(); }
  void onWatchCarrier(int, bool) override { pauseCalled(); }
  void onDtr(int, bool raised) override {
    if (raised) {
      pauseReturned();
    } else if (!reads.empty()) {
      reads.back().endedAt = clock_.monotonicNow();
    }
    pauseCalled();
  }
  void onSend(int, std::string_view) override {
    pauseReturned();
    reads.push_back({clock_.monotonicNow(), clock_.secondsSinceMidnight()});
  }
  void onClose(int) override { pauseReturned(); }
  void probeEnded() { pauseReturned(); }

  std::vector<PauseTiming> pauses;
  std::vector<ReadStart> reads;

 private:
  void pauseCalled() {
    double now = clock_.monotonicNow();
    const SettlePause& pause = console_.pause();
    // While the previous tones play, the pause returns one tick before they end (at once when
    // that moment has already come); otherwise, and the first time, it returns at once.
    double ideal = pause.playing() ? std::max(now, pause.tonesEnd() - kTick) : now;
    pauses.push_back({now, ideal, 0.0});
  }
  void pauseReturned() {
    if (!pauses.empty() && pauses.back().returnedAt == 0.0) {
      pauses.back().returnedAt = clock_.monotonicNow();
    }
  }

  RealClock& clock_;
  const InputClock& console_;
};

// The probe's total as the rules give it, from its start: a pause returns at once after the
// previous tones are over and one tick before they end while they play, and its own tones fill the
// 528 ticks after that (after one tick more when the tone clock was stopped); the idle read ends
// at the first hundredth at which the clock has passed its one-second deadline.
double idealProbeSeconds(double start, const std::vector<ReadStart>& reads) {
  double now = start;
  double tonesEnd = 0.0;
  bool started = false;
  auto pause = [&] {
    if (!started || now >= tonesEnd) {
      started = true;
      tonesEnd = now + (1 + kTicksPerPause) * kTick;
      return;
    }
    now = tonesEnd - kTick;
    tonesEnd += kTicksPerPause * kTick;
  };
  for (const ReadStart& read : reads) {
    pause();
    pause();
    now = idealReadEnd(read, now);
    pause();
  }
  return now - start;
}

}  // namespace

std::vector<Row> measureProbe() {
  RealClock clock;
  ScriptedKeyboard keys(clock);
  ScreenModel model(80, 25);
  Screen screen(model);
  LockDirectory locks;
  PortGuard guard({.lockDirectories = {locks.path}, .consoles = {}});
  PortTable<testing::PseudoTerminal> ptys;
  TermiosLine com1(ptys[ComPort{1}].slavePath, guard);
  TermiosLine com2(ptys[ComPort{2}].slavePath, guard);
  TermiosLine com3(ptys[ComPort{3}].slavePath, guard);
  TermiosLine com4(ptys[ComPort{4}].slavePath, guard);
  // The check as the program puts it together, on this measure's own lines and keys.
  RunPlan plan;
  RunServices services{
      .clock = clock, .lines = {&com1, &com2, &com3, &com4}, .keys = keys, .screen = screen};
  Session session{plan, services, RunSetup{}};
  SerialPort& port = session.port();
  InputClock& console = session.console();
  ModemCheck& check = session.check();
  PauseWatch watch(clock, console);
  port.setObserver(&watch);

  // The driver's set-up before the probe.
  fillResultTable(check);
  screen.screenClear();
  check.DataBits = 8;
  check.Parity = 0;
  check.Handshake = 0;
  check.CommandText = "AT\r";
  check.ModemPortCount = 0;

  const double cpuBefore = cpuSeconds();
  const double start = clock.monotonicNow();
  for (std::int16_t p = 1; p <= 4; ++p) {
    check.CurrentPort = p;
    check.CurrentBaud = 0;
    check.probePort();
  }
  watch.probeEnded();
  const double end = clock.monotonicNow();
  const double cpu = cpuSeconds() - cpuBefore;
  port.setObserver(nullptr);

  const double wall = end - start;
  const double cpuPerSecond = cpu / wall;

  std::vector<double> errors;
  std::size_t unfinished = 0;
  for (const PauseTiming& p : watch.pauses) {
    if (p.returnedAt == 0.0) {
      ++unfinished;
      continue;
    }
    errors.push_back(std::fabs(p.returnedAt - p.ideal));
  }
  if (verbose) {
    for (std::size_t i = 0; i < watch.pauses.size(); ++i) {
      const PauseTiming& p = watch.pauses[i];
      std::fprintf(stderr,
                   "pause %2zu: called %9.6f, ideal %+9.6f after the call, returned %+9.6f after "
                   "the ideal\n",
                   i + 1, p.calledAt - start, p.ideal - p.calledAt, p.returnedAt - p.ideal);
    }
    for (std::size_t i = 0; i < watch.reads.size(); ++i) {
      const ReadStart& read = watch.reads[i];
      std::fprintf(
          stderr, "read %2zu: started %9.6f, time of day %.6f, ended %+9.6f after the ideal\n",
          i + 1, read.at - start, read.timeOfDay, read.endedAt - idealReadEnd(read, read.at));
    }
  }
  std::vector<double> readLateness;
  for (const ReadStart& read : watch.reads) {
    if (read.endedAt != 0.0) readLateness.push_back(read.endedAt - idealReadEnd(read, read.at));
  }
  const double medianError = quantile(errors, 0.5);
  const double largestError = quantile(errors, 1.0);
  const double ideal = idealProbeSeconds(start, watch.reads);
  const double totalError = wall - ideal;

  int failed = 0;
  for (int p = 1; p <= 4; ++p) {
    for (int b = 1; b <= 4; ++b) failed += check.OkTable[p][b] == 0 ? 1 : 0;
  }
  std::fprintf(stderr,
               "probe: %zu pauses (%zu unfinished), %zu reads, %d of 16 passes failed as they "
               "should; wall %.3f s, CPU %.2f ms (%.3f ms/s, in this process, no output)\n",
               watch.pauses.size(), unfinished, watch.reads.size(), failed, wall, cpu * 1e3,
               cpuPerSecond * 1e3);

  bool complete = watch.pauses.size() == 48 && unfinished == 0 && watch.reads.size() == 16;
  return {
      {"2. pause return error, median of " + std::to_string(errors.size()),
       fixed(medianError * 1e3, 3) + " ms", kPauseErrorMedian.text,
       complete && kPauseErrorMedian.metBy(medianError)},
      {"2. pause return error, largest", fixed(largestError * 1e3, 3) + " ms",
       kPauseErrorLargest.text, complete && kPauseErrorLargest.metBy(largestError)},
      {"2. idle read end after its hundredth, median of " + std::to_string(readLateness.size()),
       fixed(quantile(readLateness, 0.5) * 1e3, 3) + " ms", "", true},
      {"2. idle read end after its hundredth, largest",
       fixed(quantile(readLateness, 1.0) * 1e3, 3) + " ms", "", true},
      {"2. probe total " + fixed(wall, 3) + " s vs ideal " + fixed(ideal, 3) + " s",
       (totalError >= 0 ? "+" : "") + fixed(totalError * 1e3, 1) + " ms", "within 100 ms",
       complete && std::fabs(totalError) < 0.1},
  };
}

}  // namespace modemcheck::bench
