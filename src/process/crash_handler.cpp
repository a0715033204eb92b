#include "process/crash_handler.h"

#include <csignal>
#include <initializer_list>

#include "process/emergency_restore.h"

namespace modemcheck {
namespace {

void onFatalSignal(int signal) {
  emergencyRestore();
  // SA_RESETHAND put the default action back; raising again ends the process with this signal.
  std::raise(signal);
}

void catchOnce(int signal) {
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigaction(signal, &action, nullptr);
}

// A signal ignored when the program started (nohup, a shell's trap '' SIG) stays ignored.
bool ignoredAtStart(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void installCrashHandler() {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) catchOnce(signal);
  for (int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR,
                     SIGSTKFLT, SIGTRAP, SIGSYS}) {
    if (!ignoredAtStart(signal)) catchOnce(signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    if (!ignoredAtStart(signal)) catchOnce(signal);
  }
}

}  // namespace modemcheck
