#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace modemcheck {

// One line of a log, as a LogLines source gives it.
struct LogLine {
  long number = 0;        // 1-based, in the whole file
  std::size_t start = 0;  // the offset of its first byte in the whole file
  std::string_view text;  // without its line end; valid until the next call
  bool whole = true;      // false for a last line the file ends inside
  bool tooLong = false;   // longer than the limit: `text` holds only its beginning
};

// The lines of a log, one at a time, from a text in memory or from a file read in pieces, so
// that a file of any size is read holding no more than one line and one piece of it.
class LogLines {
 public:
  // Lines of `text`, which must outlive the source. `firstNumber` and `firstStart` say where the
  // text stands in a whole file.
  LogLines(std::string_view text, std::size_t lineLimit, long firstNumber = 1,
           std::size_t firstStart = 0);
  // Lines read from `fd` from its current offset on; the descriptor is not owned.
  LogLines(int fd, std::size_t lineLimit, long firstNumber = 1, std::size_t firstStart = 0);

  // The next line; false at the end of the input or on a read error (error() then says which).
  bool next(LogLine& line);
  int error() const { return error_; }

 private:
  bool fill();

  int fd_ = -1;
  std::size_t limit_;
  std::string buffer_;     // a file's bytes not yet given out
  std::string_view data_;  // the bytes lines are taken from: the text, or buffer_
  std::size_t at_ = 0;     // within data_
  bool ended_ = false;     // no more bytes to come
  long number_;
  std::size_t offset_;  // of data_[at_] in the whole file
  int error_ = 0;
  std::string longLine_;  // the beginning of a line too long to be a record
};

}  // namespace modemcheck
