#include "trace/log_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "console/terminal/write_all.h"

namespace modemcheck {

std::variant<int, OutputFileRefusal> openLogFile(const std::string& path) {
  auto opened = openAppendOutputFile(path);
  if (const int* fd = std::get_if<int>(&opened)) {
    // A run cut off inside a line (a full disk) left no line end: this run begins on a line of
    // its own, so that its first record is whole and the reader can skip the torn one.
    struct stat info {};
    char last = '\n';
    if (::fstat(*fd, &info) == 0 && info.st_size > 0 &&
        ::pread(*fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
      // A failure here is the log's first failing line, told at the end of the run like any.
      (void)writeAll(*fd, "\n");
    }
  }
  return opened;
}

}  // namespace modemcheck
