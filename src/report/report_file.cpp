#include "report/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "clock/held_wait.h"
#include "console/terminal/write_all.h"
#include "files/detached_write.h"

namespace modemcheck {
namespace {

// How long a FIFO or device may take nothing at all before the output is given up, in a run
// without a deadline: its reader has gone to sleep, and the run must still end.
constexpr double kThroughPatience = 5.0;

// What the user is told about a write given up.
std::string givenUpText(const DetachedWrite& write) {
  if (write.ended == DetachedWrite::Ended::late)
    return "its write had not finished at the run's bound (--timeout)";
  return "it took nothing for " + std::to_string(static_cast<int>(kThroughPatience)) + " seconds";
}

// There is no call that just reads the mask, so it is set to 0 and put back at once. With a mask
// of 022 a report without its own mode gets 0666 & ~022, which is 0644.
mode_t processUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

ReportFile::~ReportFile() {
  discardTemporary();
}

std::string ReportFile::because(const std::string& doing, int error) const {
  return because(doing, std::strerror(error));
}

std::string ReportFile::because(const std::string& doing, const std::string& why) const {
  return doing + " " + what_ + " " + quoted() + ": " + why;
}

void ReportFile::discardTemporary() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::optional<std::string> ReportFile::prepare() {
  if (toStandardOutput()) return std::nullopt;
  if (path_.empty() || path_.back() == '/') return quoted() + " names no file";
  // A link that another user could have planted is replaced, never followed; one of ours is
  // followed to see whether a device or FIFO is behind it.
  auto found = findOutputPlace(path_, LinkRule::stop);
  if (auto* refusal = std::get_if<OutputFileRefusal>(&found)) {
    if (refusal->reason.starts_with("a ")) return quoted() + " is " + refusal->reason;
    return because("cannot create", refusal->reason);
  }
  const OutputPlace& place = std::get<OutputPlace>(found);
  if (place.kind != OutputPlace::Kind::file) {
    through_ = place;
    return openThrough();
  }
  if (place.inSystemTree) return quoted() + " is in /dev or /proc, where no file is replaced";
  discardTemporary();
  const std::size_t slash = path_.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // A hidden name in the same directory, so that the rename stays on one file system. mkstemp
  // creates it exclusively: nothing already there (a planted link) is ever followed.
  std::string pattern = directory + "." + base + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return because("cannot create", errno);
  fd_ = fd;
  temporary_ = buffer.data();
  // mkstemp gives 0600; a report is as readable as any file the user creates.
  ::fchmod(fd_, mode_.value_or(0666 & ~processUmask()));
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  return std::nullopt;
}

std::optional<std::string> ReportFile::openThrough() {
  if (fd_ >= 0) return std::nullopt;
  fd_ = openWrittenThrough(*through_);
  if (fd_ >= 0) return std::nullopt;
  // A FIFO's reader may come later: the report is not written only if none has come by then.
  if (errno == ENXIO && through_->kind == OutputPlace::Kind::fifo) return std::nullopt;
  if (errno == EAGAIN) return because("cannot open", "it changed while it was looked at");
  return because("cannot open", errno);
}

std::optional<std::string> ReportFile::write(std::string_view text, double deadline) {
  written_ = false;
  deadline_ = deadline;
  if (toStandardOutput() || through_) {
    pending_.assign(text);
    written_ = true;
    return std::nullopt;
  }
  if (fd_ < 0) {
    if (auto unusable = prepare()) return unusable;
  }
  const DetachedWrite done =
      writeDetached(fd_, text, {.fromStart = true, .sync = true}, deadline, kNoDeadline);
  if (done.ended != DetachedWrite::Ended::written) {
    // A temporary file given up is removed by name; the child that may still hold it open
    // cannot make it visible, only the rename here can.
    discardTemporary();
    if (done.ended == DetachedWrite::Ended::failed) return because("cannot write", done.error);
    return because("cannot write", givenUpText(done));
  }
  written_ = true;
  return std::nullopt;
}

std::optional<std::string> ReportFile::commit() {
  if (!written_) return "cannot write " + what_ + " " + quoted() + ": nothing was written";
  if (toStandardOutput()) {
    if (int error = writeAll(STDOUT_FILENO, pending_)) {
      return std::string("standard output: ") + std::strerror(error);
    }
    return std::nullopt;
  }
  if (through_) {
    written_ = false;
    if (auto unusable = openThrough()) return unusable;
    if (fd_ < 0) return because("cannot write", "the FIFO has no reader");
    const DetachedWrite done = writeDetached(
        fd_, pending_, {}, deadline_, std::isfinite(deadline_) ? kNoDeadline : kThroughPatience);
    if (done.ended == DetachedWrite::Ended::failed) return because("cannot write", done.error);
    if (done.ended != DetachedWrite::Ended::written)
      return because("cannot write", givenUpText(done));
    return std::nullopt;
  }
  int error = 0;
  if (::close(fd_) != 0) error = errno;
  fd_ = -1;
  if (error == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) {
    discardTemporary();
    return because("cannot write", error);
  }
  temporary_.clear();
  written_ = false;
  return std::nullopt;
}

}  // namespace modemcheck
