/*
 * Cuts a text, or a descriptor read piece by piece, into numbered lines with their byte offsets.
 * next() searches the data at hand and calls fill() when it needs more; a text starts out as
 * ended, so nothing is read for it. A line over the limit is given as its first bytes and marked
 * as cut.
 */
#include "trace/log_lines.h"

#include <unistd.h>

#include <cerrno>

namespace modemcheck {
namespace {

constexpr std::size_t kPiece = 64u << 10;

}  // namespace

LogLines::LogLines(std::string_view text, std::size_t lineLimit, long firstNumber,
                   std::size_t firstStart)
    : limit_(lineLimit), data_(text), ended_(true), number_(firstNumber), offset_(firstStart) {}

LogLines::LogLines(int fd, std::size_t lineLimit, long firstNumber, std::size_t firstStart)
    : fd_(fd), limit_(lineLimit), number_(firstNumber), offset_(firstStart) {}

bool LogLines::fill() {
  if (ended_) return false;
  // Keep only what has not been given out, then add a piece.
  buffer_.erase(0, at_);
  at_ = 0;
  const std::size_t had = buffer_.size();
  buffer_.resize(had + kPiece);
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.data() + had, kPiece);
  } while (got < 0 && errno == EINTR);
  // A failed read ends the input just as the end of the file does; error_ tells them apart.
  if (got < 0) error_ = errno;
  buffer_.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
  if (got <= 0) ended_ = true;
  data_ = buffer_;
  return got > 0;
}

bool LogLines::next(LogLine& line) {
  std::size_t searched = at_;
  for (;;) {
    std::size_t end = data_.find('\n', searched);
    // The limit excludes the line end: with a limit of 5, "abcde" passes whole and "abcdef" goes
    // to the branch below.
    if (end != std::string_view::npos && end - at_ <= limit_) {
      line = {number_++, offset_, data_.substr(at_, end - at_), true, false};
      offset_ += end + 1 - at_;
      at_ = end + 1;
      return true;
    }
    if (data_.size() - at_ > limit_) {
      // Too long to be a record: give its beginning, and drop the rest up to its line end.
      longLine_.assign(data_.substr(at_, limit_));
      // Saved, like the copy above, before the loop: fill() erases consumed data and offset_ moves
      // on.
      const std::size_t start = offset_;
      const long number = number_++;
      bool lineEnd = false;
      for (;;) {
        end = data_.find('\n', at_);
        if (end != std::string_view::npos) {
          offset_ += end + 1 - at_;
          at_ = end + 1;
          lineEnd = true;
          break;
        }
        offset_ += data_.size() - at_;
        at_ = data_.size();
        if (!fill()) break;
      }
      line = {number, start, longLine_, lineEnd, true};
      return true;
    }
    const std::size_t pending = data_.size() - at_;
    if (fill()) {
      searched = pending;  // what was searched already now starts the buffer
      continue;
    }
    // Input that stops inside a line still yields that last piece, with no line end reported;
    // after a final line end there is nothing more to give.
    if (at_ >= data_.size()) return false;
    line = {number_++, offset_, data_.substr(at_), false, false};
    offset_ += data_.size() - at_;
    at_ = data_.size();
    return true;
  }
}

}  // namespace modemcheck
