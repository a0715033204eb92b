// What a probe pass costs, side by side: the built program probing four empty pseudo-terminals
// (its default run, plain output into a pipe, no key to read once the table is up) and the
// reference pass (reference_pass.h) on four of its own, at the same time, each in a process of
// its own; three such pairs at once. Both are priced the same way, from outside: the CPU the
// whole process has used (every thread's run time from /proc, in nanoseconds) and the monotonic
// time, from its first output to the attempt line of its last pass.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "goals.h"
#include "measures.h"
#include "reference_pass.h"
#include "support/pseudo_terminal.h"

#ifndef MODEMCHECK_BINARY
#error "MODEMCHECK_BINARY must name the built modemcheck"
#endif

namespace modemcheck::bench {
namespace {

constexpr const char* kLastAttempt = "COM 4: at  9600 Baud FAILED !!";

// The CPU time all threads of `pid` have run, in seconds; a negative value when it has gone.
double processCpuSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return -1.0;
  double total = 0.0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = tasks + "/" + entry->d_name + "/schedstat";
    if (FILE* file = std::fopen(path.c_str(), "r")) {
      unsigned long long ns = 0;
      if (std::fscanf(file, "%llu", &ns) == 1) total += static_cast<double>(ns) / 1e9;
      std::fclose(file);
    }
  }
  ::closedir(dir);
  return total;
}

// One side: a child whose standard output this process reads.
struct Side {
  pid_t pid = -1;
  int output = -1;
  std::string text;
  double firstCpu = -1.0, firstAt = 0.0;
  double lastCpu = -1.0, lastAt = 0.0;
  bool open() const { return output >= 0; }
};

// Reads what a side has written; at its first output and once its last attempt line is in, the
// moment and the CPU it has used so far are taken.
void readSide(Side& side) {
  char chunk[4096];
  ssize_t got = ::read(side.output, chunk, sizeof chunk);
  if (got <= 0) {
    if (got < 0 && errno == EINTR) return;
    ::close(side.output);
    side.output = -1;
    return;
  }
  const double at = monotonicSeconds();
  if (side.firstCpu < 0) {
    side.firstCpu = processCpuSeconds(side.pid);
    side.firstAt = at;
  }
  const bool before = side.text.find(kLastAttempt) != std::string::npos;
  side.text.append(chunk, static_cast<std::size_t>(got));
  if (!before && side.text.find(kLastAttempt) != std::string::npos) {
    side.lastCpu = processCpuSeconds(side.pid);
    side.lastAt = at;
  }
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A pipe whose write end becomes the child's standard output.
bool startChild(Side& side, const std::vector<std::string>& argv, const std::string& errors,
                const std::function<int()>& body) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  side.pid = ::fork();
  if (side.pid < 0) return false;
  if (side.pid == 0) {
    int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // An input that is at its end: the run ends at its first key wait, once the table is up.
    int noKeys[2];
    if (errorFile < 0 || ::pipe(noKeys) != 0) ::_exit(126);
    ::close(noKeys[1]);
    ::dup2(noKeys[0], 0);
    ::dup2(ends[1], 1);
    ::dup2(errorFile, 2);
    if (body) ::_exit(body());
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  side.output = ends[0];
  return true;
}

double seconds(const Side& side) {
  return side.lastAt - side.firstAt;
}

double cpu(const Side& side) {
  return side.lastCpu - side.firstCpu;
}

bool measured(const Side& side, int status) {
  return status == 0 && side.firstCpu >= 0 && side.lastCpu >= 0;
}

// One pair: the program and the reference pass, each on four pseudo-terminals of its own.
struct Pair {
  std::array<testing::PseudoTerminal, 4> programPorts;
  std::array<testing::PseudoTerminal, 4> referencePorts;
  Side program;
  Side reference;
  int programStatus = -1;
  int referenceStatus = -1;
  bool ok() const {
    return measured(program, programStatus) && measured(reference, referenceStatus);
  }
};

}  // namespace

std::vector<Row> measureProbeCost() {
  // A wake-up costs what the machine's state makes it cost at that moment, so a single pair
  // spreads widely from run to run; three at once give each side three times the wake-ups.
  constexpr std::size_t kPairs = 3;
  char pattern[] = "/tmp/modemcheck-bench-cost.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    return {{"1. probe pass cost", "no work directory", "", false}};
  }
  const std::string work = pattern;
  std::array<Pair, kPairs> pairs;
  bool started = true;
  for (std::size_t n = 0; n < kPairs && started; ++n) {
    Pair& pair = pairs[n];
    const std::string tag = std::to_string(n + 1);
    const std::string locks = work + "/locks" + tag;
    std::filesystem::create_directory(locks);
    std::vector<std::string> program{MODEMCHECK_BINARY};
    std::array<std::string, 4> referenceDevices;
    for (std::size_t i = 0; i < 4; ++i) {
      program.push_back("--com" + std::to_string(i + 1) + "=" + pair.programPorts[i].slavePath);
      referenceDevices[i] = pair.referencePorts[i].slavePath;
    }
    started = startChild(pair.program, program, work + "/program" + tag + ".err", {}) &&
              startChild(pair.reference, {}, work + "/reference" + tag + ".err",
                         [referenceDevices, locks] {
                           return runReferenceProbe(referenceDevices, locks, STDOUT_FILENO) ? 0 : 1;
                         });
  }
  while (started) {
    std::vector<pollfd> polled;
    std::vector<Side*> sides;
    for (Pair& pair : pairs) {
      for (Side* side : {&pair.program, &pair.reference}) {
        if (!side->open()) continue;
        polled.push_back({side->output, POLLIN, 0});
        sides.push_back(side);
      }
    }
    if (polled.empty()) break;
    if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents != 0) readSide(*sides[i]);
    }
  }
  double programCpu = 0.0, programSeconds = 0.0, referenceCpu = 0.0, referenceSeconds = 0.0;
  double lowest = 0.0, highest = 0.0;
  bool all = started;
  for (Pair& pair : pairs) {
    if (pair.program.pid > 0) pair.programStatus = waitFor(pair.program.pid);
    if (pair.reference.pid > 0) pair.referenceStatus = waitFor(pair.reference.pid);
    std::fprintf(stderr, "probe cost: program exit %d, reference exit %d\n", pair.programStatus,
                 pair.referenceStatus);
    if (!pair.ok()) {
      all = false;
      continue;
    }
    programCpu += cpu(pair.program);
    programSeconds += seconds(pair.program);
    referenceCpu += cpu(pair.reference);
    referenceSeconds += seconds(pair.reference);
    const double ratio = (cpu(pair.program) / seconds(pair.program)) /
                         (cpu(pair.reference) / seconds(pair.reference));
    lowest = lowest == 0.0 ? ratio : std::min(lowest, ratio);
    highest = std::max(highest, ratio);
  }
  std::filesystem::remove_all(work);

  const double programRate = all ? programCpu / programSeconds : 0.0;
  const double referenceRate = all ? referenceCpu / referenceSeconds : 0.0;
  const double ratio = referenceRate > 0 ? programRate / referenceRate : 0.0;
  const std::string each =
      std::to_string(kPairs) + " x 4 empty ptys, " + fixed(programSeconds / kPairs, 1) + " s";
  return {
      {"1. probe CPU per second of waiting, the program (" + each + ")",
       all ? fixed(programRate * 1e3, 3) + " ms/s" : "not measured", "", true},
      {"1. the same, the reference pass beside it",
       all ? fixed(referenceRate * 1e3, 3) + " ms/s" : "not measured", "", true},
      {"1. the program's probe against the reference (pairs: " + fixed(lowest, 2) + "x to " +
           fixed(highest, 2) + "x)",
       all ? fixed(ratio, 2) + "x" : "-", kProbeOverReference.text,
       all && kProbeOverReference.metBy(ratio)},
  };
}

}  // namespace modemcheck::bench
