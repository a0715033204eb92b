#include "report/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/terminal/write_all.h"

namespace modemcheck {
namespace {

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
  return doing + " " + what_ + " " + quoted() + ": " + std::strerror(error);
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
  struct stat found {};
  if (::stat(path_.c_str(), &found) == 0 && S_ISDIR(found.st_mode)) {
    return quoted() + " is a directory";
  }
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

std::optional<std::string> ReportFile::write(std::string_view text) {
  written_ = false;
  if (toStandardOutput()) {
    pending_.assign(text);
    written_ = true;
    return std::nullopt;
  }
  if (fd_ < 0) {
    if (auto unusable = prepare()) return unusable;
  }
  int error = 0;
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) error = errno;
  if (error == 0) error = writeAll(fd_, text);
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  if (error != 0) {
    discardTemporary();
    return because("cannot write", error);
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
