#include "process/crash_handler.h"

#include <csignal>
#include <initializer_list>

#include "process/emergency_restore.h"

namespace modemcheck {
namespace {

void onCrash(int signal) {
  emergencyRestore();
  // SA_RESETHAND put the default action back; raising again ends the process with this signal.
  std::raise(signal);
}

}  // namespace

void installCrashHandler() {
  struct sigaction action {};
  action.sa_handler = onCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
}

}  // namespace modemcheck
