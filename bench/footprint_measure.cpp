// The footprint of the real program: the peak resident memory of a whole `modemcheck --simulate`
// run on the real clock (keys "x" and "2" from a file, the screen to /dev/null), taken from the
// child's resource usage, and the size of the program once stripped.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "goals.h"
#include "measures.h"

#ifndef MODEMCHECK_BINARY
#error "MODEMCHECK_BINARY must name the built modemcheck"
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

// Runs `argv` with its standard streams on /dev/null; true when it exits with status 0.
bool runQuietly(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long fileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

std::string kibibytes(long bytes) {
  return fixed(static_cast<double>(bytes) / 1024.0, 1) + " KiB";
}

}  // namespace

FootprintRun startFootprintRun() {
  FootprintRun run;
  char dir[] = "/tmp/modemcheck-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return run;
  run.workDir = dir;
  const std::string keys = run.workDir + "/keys";
  if (!writeFile(keys, "x2")) return run;
  run.startedAt = monotonicSeconds();
  run.pid = ::fork();
  if (run.pid == 0) {
    // A session of its own: with no controlling terminal the program finds no display to draw
    // on, and its plain output goes to /dev/null.
    ::setsid();
    int in = ::open(keys.c_str(), O_RDONLY);
    int null = ::open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(MODEMCHECK_BINARY, MODEMCHECK_BINARY, "--simulate", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return run;
}

std::vector<Row> finishFootprintRun(const FootprintRun& run) {
  std::vector<Row> rows;
  long peakKiB = -1;
  double seconds = 0.0;
  int exitStatus = -1;
  if (run.pid > 0) {
    int status = 0;
    rusage usage{};
    while (::wait4(run.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    seconds = monotonicSeconds() - run.startedAt;
    if (WIFEXITED(status)) exitStatus = WEXITSTATUS(status);
    peakKiB = usage.ru_maxrss;  // kilobytes on Linux
    std::fprintf(stderr, "footprint: modemcheck --simulate ran %.1f s, exit status %d\n", seconds,
                 exitStatus);
  }
  rows.push_back({"5. peak resident memory, modemcheck --simulate (" + fixed(seconds, 1) +
                      " s, exit " + std::to_string(exitStatus) + ")",
                  peakKiB >= 0 ? kibibytes(peakKiB * 1024) : "not run", kPeakResidentBytes.text,
                  exitStatus == 0 && peakKiB >= 0 &&
                      kPeakResidentBytes.metBy(static_cast<double>(peakKiB) * 1024)});

  const std::string binary = MODEMCHECK_BINARY;
  long stripped = -1;
  if (!run.workDir.empty()) {
    const std::string copy = run.workDir + "/modemcheck";
    if (runQuietly({"cp", binary.c_str(), copy.c_str()}) && runQuietly({"strip", copy.c_str()})) {
      stripped = fileSize(copy);
    }
    ::unlink(copy.c_str());
    ::unlink((run.workDir + "/keys").c_str());
    ::rmdir(run.workDir.c_str());
  }
  rows.push_back({"5. modemcheck binary, stripped (built: " + kibibytes(fileSize(binary)) + ")",
                  stripped >= 0 ? kibibytes(stripped) : "strip failed", kStrippedBinaryBytes.text,
                  stripped >= 0 && kStrippedBinaryBytes.metBy(static_cast<double>(stripped))});
  return rows;
}

}  // namespace modemcheck::bench
