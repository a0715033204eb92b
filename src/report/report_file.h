#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "files/output_place.h"
#include "serial/port_outcome.h"

namespace modemcheck {

// Where the report goes: a file, replaced whole (written beside it under a temporary name, then
// renamed over it, so a reader never sees half a report), or standard output for "-". What is
// not a regular file (a character device such as a null device, a FIFO, one of the process's own
// descriptors such as /dev/stderr) is written through, never replaced; a directory, a socket and
// a block device are refused, and nothing in /dev or /proc is ever renamed over.
//
// The writes that may stall (the temporary file's write and sync, a FIFO whose reader is slow)
// are made by a child process (files/detached_write.h) and given up at the run's deadline, so a
// hung disk cannot hold the run past its bound; the rename is made only after the child finished
// in time.
//
// Three steps, so that every output of a run can be made ready before any of them is written and
// all of them can state the same status before the first is made visible: prepare() before the
// run touches anything, write() once the run is over (again, if what it must say changed), then
// commit(). A file prepared and never committed leaves nothing behind.
class ReportFile {
 public:
  // `mode`: the file's permissions whatever the umask, for a file that another user's daemon
  // must read; by default those of any file the user creates. `what` names it in messages.
  explicit ReportFile(std::string path, std::optional<mode_t> mode = std::nullopt,
                      std::string what = "the report")
      : path_(std::move(path)), mode_(mode), what_(std::move(what)) {}
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  bool toStandardOutput() const { return path_ == "-"; }
  const std::string& path() const { return path_; }
  const std::string& what() const { return what_; }

  // Makes the place the text will be written to (the temporary file beside the report); why it
  // cannot be made, or nothing.
  std::optional<std::string> prepare();

  // Writes `text` whole into the prepared place and syncs it, in place of anything an earlier
  // call wrote; for standard output and what is written through, keeps it for commit(). Gives
  // up at `deadline` (monotonic seconds, clock/held_wait.h; kNoDeadline: none). Why not on
  // failure.
  std::optional<std::string> write(std::string_view text, double deadline = kNoDeadline);

  // Puts what was written in place of whatever was at the path (on standard output, or through
  // a device or FIFO: writes it, by write()'s deadline; without one, a FIFO or device that takes
  // nothing for a few seconds is given up).
  std::optional<std::string> commit();

 private:
  // The path in quotes as it may be shown on a terminal.
  std::string quoted() const { return "'" + escapedText(path_) + "'"; }
  std::string because(const std::string& doing, int error) const;
  std::string because(const std::string& doing, const std::string& why) const;
  void discardTemporary();
  // Opens what the text is written through; why not, or nothing.
  std::optional<std::string> openThrough();

  std::string path_;
  std::optional<mode_t> mode_;
  std::string what_;
  int fd_ = -1;
  std::string temporary_;  // the temporary file's name while it exists
  std::string pending_;    // what commit() writes to standard output or through a device
  bool written_ = false;
  // Written through (a device, a FIFO, a descriptor of ours), never replaced: what is there.
  std::optional<OutputPlace> through_;
  double deadline_ = kNoDeadline;
};

}  // namespace modemcheck
