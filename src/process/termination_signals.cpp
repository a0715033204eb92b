/*
 * Termination signals are held blocked from construction to destruction, and the handler merely
 * records one. A wait that sleeps with sleepMask() lets them in and returns with EINTR, after
 * which pending() tells which signal came.
 */
#include "process/termination_signals.h"

#include <array>

namespace modemcheck {
namespace {

constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

volatile sig_atomic_t pendingSignal = 0;
bool installed = false;
sigset_t sleepingMask;
sigset_t previousMask;
std::array<struct sigaction, kSignals.size()> previousActions;

void onTermination(int signal) {
  // The first arrival wins: SIGINT followed by SIGTERM leaves SIGINT here.
  if (pendingSignal == 0) pendingSignal = signal;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the sleeping poll must return with EINTR
    sigaction(kSignals[i], &action, &previousActions[i]);
    sigaddset(&blocked, kSignals[i]);
  }
  sigprocmask(SIG_BLOCK, &blocked, &previousMask);
  sigprocmask(SIG_BLOCK, nullptr, &sleepingMask);
  for (int signal : kSignals) sigdelset(&sleepingMask, signal);
  installed = true;
}

TerminationSignals::~TerminationSignals() {
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &previousActions[i], nullptr);
  // Unblocking comes after the old actions are back, so a signal still pending goes to them and
  // not to onTermination.
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  installed = false;
}

const sigset_t* TerminationSignals::sleepMask() {
  return installed ? &sleepingMask : nullptr;
}

int TerminationSignals::pending() {
  return pendingSignal;
}

}  // namespace modemcheck
