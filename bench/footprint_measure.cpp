// The footprint of the real program: the peak resident memory of a whole `modemcheck --simulate`
// run on the real clock (keys "x" and "2" from a file, the screen to a null device of its own),
// taken from wait4 in a small C parent (footprint_helper.c), the CPU of `--version` from the
// same parent, and the size of the program once stripped.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "goals.h"
#include "measures.h"

#if !defined(MODEMCHECK_BINARY) || !defined(MODEMCHECK_FOOTPRINT_HELPER)
#error "MODEMCHECK_BINARY and MODEMCHECK_FOOTPRINT_HELPER must name the built programs"
#endif

namespace modemcheck::bench {
namespace {

bool writeFile(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  return ok;
}

// Runs `argv` with its standard streams on `output`; true when it exits with status 0.
bool runQuietly(std::vector<const char*> argv, const std::string& output) {
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int out = ::open(output.c_str(), O_RDWR);
    ::dup2(out, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execvp(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts the helper with `arguments`; its report comes through `report`.
pid_t startHelper(std::vector<std::string> arguments, int& report) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  arguments.insert(arguments.begin(), MODEMCHECK_FOOTPRINT_HELPER);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ends[1], 1);
    std::vector<char*> argv;
    for (std::string& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  report = ends[0];
  return pid;
}

// What the helper printed, once it has ended.
std::string helperReport(pid_t pid, int report) {
  std::string text;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(report, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(report);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return text;
}

long fileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

std::string kibibytes(long bytes) {
  return fixed(static_cast<double>(bytes) / 1024.0, 1) + " KiB";
}

std::string nullDevice(const FootprintRun& run) {
  return run.workDir + "/null";
}

}  // namespace

FootprintRun startFootprintRun() {
  FootprintRun run;
  char dir[] = "/tmp/modemcheck-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return run;
  run.workDir = dir;
  const std::string keys = run.workDir + "/keys";
  if (!writeFile(keys, "x2")) return run;
  // A null device of the run's own; without the right to make one, a file takes the output.
  if (::mknod(nullDevice(run).c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0 &&
      !writeFile(nullDevice(run), "")) {
    return run;
  }
  // The simulated modem is COM2; the other three ports name paths that do not exist.
  run.pid = startHelper({"rss", nullDevice(run), keys, MODEMCHECK_BINARY, "--simulate",
                         "--com1=/nonexistent/1", "--com3=/nonexistent/3", "--com4=/nonexistent/4"},
                        run.report);
  return run;
}

std::vector<Row> finishFootprintRun(const FootprintRun& run) {
  std::vector<Row> rows;
  long peakKiB = -1;
  double seconds = 0.0;
  int exitStatus = -1;
  if (run.pid > 0) {
    const std::string report = helperReport(run.pid, run.report);
    if (std::sscanf(report.c_str(), "%ld %d %lf", &peakKiB, &exitStatus, &seconds) != 3) {
      peakKiB = -1;
    }
    std::fprintf(stderr, "footprint: modemcheck --simulate ran %.1f s, exit status %d\n", seconds,
                 exitStatus);
  }
  rows.push_back({"5. peak resident memory, modemcheck --simulate (" + fixed(seconds, 1) +
                      " s, exit " + std::to_string(exitStatus) + ", from a small C parent)",
                  peakKiB >= 0 ? kibibytes(peakKiB * 1024) : "not run", kPeakResidentBytes.text,
                  exitStatus == 0 && peakKiB >= 0 &&
                      kPeakResidentBytes.metBy(static_cast<double>(peakKiB) * 1024)});

  double versionMedian = -1.0;
  double versionLeast = -1.0;
  if (!run.workDir.empty()) {
    int report = -1;
    constexpr int kVersionRuns = 200;
    pid_t helper = startHelper(
        {"cpu", nullDevice(run), std::to_string(kVersionRuns), MODEMCHECK_BINARY, "--version"},
        report);
    if (helper > 0 && std::sscanf(helperReport(helper, report).c_str(), "%lf %lf", &versionMedian,
                                  &versionLeast) != 2) {
      versionMedian = -1.0;
    }
  }
  rows.push_back({"5. modemcheck --version, CPU of the whole process, median of 200 (least " +
                      fixed(versionLeast * 1e3, 3) + " ms)",
                  versionMedian >= 0 ? fixed(versionMedian * 1e3, 3) + " ms" : "not run",
                  kVersionCpu.text, versionMedian >= 0 && kVersionCpu.metBy(versionMedian)});

  const std::string binary = MODEMCHECK_BINARY;
  long stripped = -1;
  if (!run.workDir.empty()) {
    const std::string copy = run.workDir + "/modemcheck";
    if (runQuietly({"cp", binary.c_str(), copy.c_str()}, nullDevice(run)) &&
        runQuietly({"strip", copy.c_str()}, nullDevice(run))) {
      stripped = fileSize(copy);
    }
    ::unlink(copy.c_str());
    ::unlink((run.workDir + "/keys").c_str());
    ::unlink(nullDevice(run).c_str());
    ::rmdir(run.workDir.c_str());
  }
  rows.push_back({"5. modemcheck binary, stripped (built: " + kibibytes(fileSize(binary)) + ")",
                  stripped >= 0 ? kibibytes(stripped) : "strip failed", kStrippedBinaryBytes.text,
                  stripped >= 0 && kStrippedBinaryBytes.metBy(static_cast<double>(stripped))});
  return rows;
}

}  // namespace modemcheck::bench
