#include "process/job_control.h"

#include <csignal>
#include <ctime>

namespace modemcheck {
namespace {

volatile sig_atomic_t stopPending = 0;
volatile sig_atomic_t continuePending = 0;
JobControl* current = nullptr;
std::function<void()> releaseTerminal;
std::function<void()> takeTerminalBack;
struct sigaction previousStop;
struct sigaction previousContinue;
sigset_t previousMask;

void onStop(int) {
  stopPending = 1;
}

void onContinue(int) {
  continuePending = 1;
}

void install(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the sleeping poll must return with EINTR
  sigaction(signal, &action, previous);
}

sigset_t jobSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

// Stops the process the way the default action of SIGTSTP does, so the shell reports the job as
// stopped; returns once it is continued.
void stopNow() {
  struct sigaction ours {};
  sigaction(SIGTSTP, nullptr, &ours);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);  // pending while blocked: delivered when let through just below
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  // The SIGCONT that woke the process is taken here: the terminal is set up again right below.
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  timespec none{};
  while (sigtimedwait(&cont, nullptr, &none) > 0) {
  }
  continuePending = 0;
}

}  // namespace

JobControl::JobControl(std::function<void()> release, std::function<void()> takeBack) {
  releaseTerminal = std::move(release);
  takeTerminalBack = std::move(takeBack);
  stopPending = 0;
  continuePending = 0;
  sigset_t held = jobSignals();
  sigprocmask(SIG_BLOCK, &held, &previousMask);
  install(SIGTSTP, onStop, &previousStop);
  install(SIGCONT, onContinue, &previousContinue);
  current = this;
}

JobControl::~JobControl() {
  sigaction(SIGTSTP, &previousStop, nullptr);
  sigaction(SIGCONT, &previousContinue, nullptr);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  current = nullptr;
  releaseTerminal = nullptr;
  takeTerminalBack = nullptr;
}

void JobControl::actOnPending() {
  // Setting the terminal up again may itself wait for room to write; a stop during that wait
  // is taken when it is over.
  static bool acting = false;
  if (current == nullptr || acting) return;
  struct Acting {
    Acting() { acting = true; }
    ~Acting() { acting = false; }
  } guard;
  if (stopPending) {
    stopPending = 0;
    releaseTerminal();
    stopNow();
    takeTerminalBack();
  }
  if (continuePending) {
    // Continued after a stop that was not ours (SIGSTOP): the terminal may have been changed.
    continuePending = 0;
    takeTerminalBack();
  }
}

}  // namespace modemcheck
