// What a probe pass costs, side by side: the built program probing four empty pseudo-terminals
// (its default run, plain output into a pipe, no key to read once the table is up) and the
// reference pass (reference_pass.h) on four of its own, at the same time, each in a process of
// its own. Both are priced the same way, from outside: the CPU the whole process has used
// (every thread's run time from /proc, in nanoseconds) and the monotonic time, from its first
// output to the attempt line of its last pass.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::string rate(const Side& side) {
  if (side.firstCpu < 0 || side.lastCpu < 0) return "not measured";
  return fixed((side.lastCpu - side.firstCpu) / (side.lastAt - side.firstAt) * 1e3, 3) + " ms/s";
}

}  // namespace

std::vector<Row> measureProbeCost() {
  std::array<testing::PseudoTerminal, 4> programPorts;
  std::array<testing::PseudoTerminal, 4> referencePorts;
  char pattern[] = "/tmp/modemcheck-bench-cost.XXXXXX";
  if (::mkdtemp(pattern) == nullptr)
    return {{"1. probe pass cost", "no work directory", "", false}};
  const std::string work = pattern;
  const std::string locks = work + "/locks";
  std::filesystem::create_directory(locks);

  std::vector<std::string> program{MODEMCHECK_BINARY};
  std::array<std::string, 4> referenceDevices;
  for (std::size_t i = 0; i < 4; ++i) {
    program.push_back("--com" + std::to_string(i + 1) + "=" + programPorts[i].slavePath);
    referenceDevices[i] = referencePorts[i].slavePath;
  }
  Side programSide;
  Side referenceSide;
  const bool started = startChild(programSide, program, work + "/program.err", {}) &&
                       startChild(referenceSide, {}, work + "/reference.err", [&] {
                         return runReferenceProbe(referenceDevices, locks, STDOUT_FILENO) ? 0 : 1;
                       });
  while (started && (programSide.open() || referenceSide.open())) {
    std::array<pollfd, 2> polled{
        {{programSide.output, POLLIN, 0}, {referenceSide.output, POLLIN, 0}}};
    if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) break;
    if (polled[0].revents != 0) readSide(programSide);
    if (polled[1].revents != 0) readSide(referenceSide);
  }
  const int programStatus = programSide.pid > 0 ? waitFor(programSide.pid) : -1;
  const int referenceStatus = referenceSide.pid > 0 ? waitFor(referenceSide.pid) : -1;
  std::filesystem::remove_all(work);
  std::fprintf(stderr, "probe cost: program exit %d, reference exit %d\n", programStatus,
               referenceStatus);

  const bool measured = programStatus == 0 && referenceStatus == 0 && programSide.lastCpu >= 0 &&
                        referenceSide.lastCpu >= 0;
  const double programRate = measured ? (programSide.lastCpu - programSide.firstCpu) /
                                            (programSide.lastAt - programSide.firstAt)
                                      : 0.0;
  const double referenceRate = measured ? (referenceSide.lastCpu - referenceSide.firstCpu) /
                                              (referenceSide.lastAt - referenceSide.firstAt)
                                        : 0.0;
  const double ratio = referenceRate > 0 ? programRate / referenceRate : 0.0;
  return {
      {"1. probe CPU per second of waiting, the program (4 empty ptys, " +
           fixed(programSide.lastAt - programSide.firstAt, 1) + " s)",
       rate(programSide), "", true},
      {"1. the same, the reference pass beside it (" +
           fixed(referenceSide.lastAt - referenceSide.firstAt, 1) + " s)",
       rate(referenceSide), "", true},
      {"1. the program's probe against the reference", measured ? fixed(ratio, 2) + "x" : "-",
       kProbeOverReference.text, measured && kProbeOverReference.metBy(ratio)},
  };
}

}  // namespace modemcheck::bench
