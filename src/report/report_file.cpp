/*
 * Writes a report to a file or to standard output and can test beforehand whether the file could
 * be created. Both operations on a file go through createTemporary, so the early test exercises
 * the same directory and permissions as the real write. On success write renames the temporary
 * file over the target; on failure it removes it and returns a message.
 */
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

std::string because(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// There is no call that just reads the mask, so it is set to 0 and put back at once. With a mask
// of 022 a report without its own mode gets 0666 & ~022, which is 0644.
mode_t processUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

int ReportFile::createTemporary(std::string& name) const {
  const std::size_t slash = path_.rfind('/');
  // Keeps the slash: "out/run.json" gives "out/" and "run.json", hence "out/.run.json.XXXXXX".
  // Without a slash the name is relative to the working directory.
  const std::string directory = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // A hidden name in the same directory, so that the rename stays on one file system. mkstemp
  // creates it exclusively: nothing already there (a planted link) is ever followed.
  std::string pattern = directory + "." + base + ".XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkstemp(buffer.data());
  if (fd < 0) return -1;
  name = buffer.data();
  // mkstemp gives 0600; a report is as readable as any file the user creates.
  ::fchmod(fd, mode_.value_or(0666 & ~processUmask()));
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The caller now owns both the descriptor and the file, and must close the one and rename or
  // unlink the other.
  return fd;
}

std::optional<std::string> ReportFile::checkWritable() const {
  if (toStandardOutput()) return std::nullopt;
  if (path_.empty() || path_.back() == '/') return quoted() + " names no file";
  struct stat found {};
  // Creating the temporary file beside a directory would succeed, and the rename over it would
  // fail only after the run. A failing stat is no error here, as the report need not exist yet.
  if (::stat(path_.c_str(), &found) == 0 && S_ISDIR(found.st_mode)) {
    return quoted() + " is a directory";
  }
  std::string name;
  int fd = createTemporary(name);
  if (fd < 0) return because("cannot create " + what_ + " " + quoted(), errno);
  ::close(fd);
  ::unlink(name.c_str());
  return std::nullopt;
}

std::optional<std::string> ReportFile::write(std::string_view text) const {
  if (toStandardOutput()) {
    if (int error = writeAll(STDOUT_FILENO, text)) return because("standard output", error);
    return std::nullopt;
  }
  std::string name;
  int fd = createTemporary(name);
  if (fd < 0) return because("cannot create " + what_ + " " + quoted(), errno);
  int error = writeAll(fd, text);
  // The data must reach the disk before the rename, or a crash could leave the report's name on an
  // incomplete file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closes in either case, but keeps the first error, which is the one that explains the failure.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(name.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(name.c_str());
    return because("cannot write " + what_ + " " + quoted(), error);
  }
  return std::nullopt;
}

}  // namespace modemcheck
