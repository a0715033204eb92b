#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "serial/port_outcome.h"

namespace modemcheck {

// Where the report goes: a file, replaced whole (written beside it under a temporary name, then
// renamed over it, so a reader never sees half a report), or standard output for "-".
class ReportFile {
 public:
  // `mode`: the file's permissions whatever the umask, for a file that another user's daemon
  // must read; by default those of any file the user creates. `what` names it in messages.
  explicit ReportFile(std::string path, std::optional<mode_t> mode = std::nullopt,
                      std::string what = "the report")
      : path_(std::move(path)), mode_(mode), what_(std::move(what)) {}

  bool toStandardOutput() const { return path_ == "-"; }
  const std::string& path() const { return path_; }

  // Why the report could not be written there, or nothing when it can: tried before the run
  // touches anything, by creating (and removing) the temporary file.
  std::optional<std::string> checkWritable() const;

  // Writes `text` in place of whatever was there; returns why not on failure.
  std::optional<std::string> write(std::string_view text) const;

 private:
  // The path in quotes as it may be shown on a terminal.
  std::string quoted() const { return "'" + escapedText(path_) + "'"; }
  // Creates the temporary file beside the report; its descriptor, or -1 with errno set.
  int createTemporary(std::string& name) const;

  std::string path_;
  std::optional<mode_t> mode_;
  std::string what_;
};

}  // namespace modemcheck
