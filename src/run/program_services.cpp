#include "run/program_services.h"

#include <algorithm>

#include "serial/rfc2217/remote_port.h"
#include "serial/termios_line.h"
#include "simulated/demo_profile.h"
#include "simulated/hayes_modem.h"

namespace modemcheck {
namespace {

// The lines of a run on this machine: a device of the plan is a remote port (rfc2217://) or a
// local serial device; the simulated modem stands where the plan puts it.
PortTable<std::unique_ptr<SerialLine>> machineLines(const RunPlan& plan, Clock& clock,
                                                    PortGuard& guard) {
  PortTable<std::unique_ptr<SerialLine>> lines;
  for (ComPort i : allComPorts()) {
    const PortPlan& port = plan.ports[i];
    if (port.source == PortSource::simulated) {
      // A replay keeps no --simulate=LINE (its lines are the recording's): the default line.
      lines[i] = std::make_unique<HayesModem>(
          clock, demoModemProfile(plan.simulatedLine).value_or(demoModemProfile()));
      continue;
    }
    // A port the automatic mapping left without a device has no line, like a missing device.
    if (port.source != PortSource::device) continue;
    lines[i] = rfc2217::remotePortLine(clock, port.device);
    if (!lines[i]) lines[i] = std::make_unique<TermiosLine>(port.device, guard);
  }
  return lines;
}

PortTable<SerialLine*> linesOf(const PortTable<std::unique_ptr<SerialLine>>& owned) {
  PortTable<SerialLine*> lines;
  for (ComPort port : allComPorts()) lines[port] = owned[port].get();
  return lines;
}

}  // namespace

RunClock::RunClock(const RunPlan& plan, double startedMonotonic) {
  if (plan.replay != nullptr) replayed_.emplace(*plan.replay);
  // --timeout bounds every wait of the run, the remote lines' connects and name lookups too. A
  // little of it is kept for the way out: the modem hung up, the port closed, the outputs.
  if (!plan.timeout) return;
  const double reserve = std::min(1.0, *plan.timeout / 10);
  const double start = plan.replaying() ? unbounded().monotonicNow() : startedMonotonic;
  bounded_.emplace(unbounded(), start + *plan.timeout - reserve, reserve / 2);
}

ProgramServices::ProgramServices(const RunPlan& plan, const RunSetup& setup,
                                 std::vector<LogSink*> sinks, Display& display) {
  clock_ = std::make_unique<RunClock>(plan, setup.startedMonotonic);
  ReplayServices* replay = clock_->replay();
  guard_ = std::make_unique<PortGuard>();
  if (!replay) lines_ = machineLines(plan, clock_->clock(), *guard_);
  KeySource* keys = &noKeyboard_;
  if (display.keyboard() != nullptr) keys = display.keyboard();
  if (replay && !plan.batch()) keys = &replay->keys();
  services_.emplace(
      RunServices{.clock = clock_->clock(),
                  .lines = replay ? replay->lines() : linesOf(lines_),
                  .keys = *keys,
                  .screen = display.screen(),
                  .screenWidth = display.width(),
                  .screenHeight = display.height(),
                  .plainOutput = display.plainOutput(),
                  .sinks = std::move(sinks),
                  .showFatalError = [&display](const FatalError& error, InputClock& console) {
                    display.showFatalError(error, console);
                  }});
}

ProgramServices::~ProgramServices() {
  // The lines end before the guard whose locks they hold, and both before the clock they wait on.
  services_.reset();
  for (auto& line : lines_) line.reset();
  guard_.reset();
  clock_.reset();
}

}  // namespace modemcheck
