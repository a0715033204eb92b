#include "console/plain_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "clock/run_end.h"
#include "console/write_all.h"

namespace mc {

namespace {

constexpr int kQuietEndStatus = 141;  // as a shell reports a pipeline cut short by SIGPIPE

}  // namespace

PlainOutput::PlainOutput(int fd, int width)
    : fd_(fd), width_(width > 0 ? static_cast<std::size_t>(width) : 1) {}

void PlainOutput::print(std::string_view text, bool lineEnd) {
  std::string out;
  out.reserve(text.size() + 8);
  auto endLine = [&] {
    out += "\r\n";
    sinceLineEnd_ = 0;
  };
  // Fit rule: the room left is W - column + 1, and nothing when the line is already longer.
  const std::size_t room = sinceLineEnd_ < width_ ? width_ - sinceLineEnd_ : 0;
  if (text.size() > room && sinceLineEnd_ != 0) endLine();
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      endLine();
    } else {
      out.push_back(c);
      ++sinceLineEnd_;
    }
  }
  if (lineEnd) endLine();
  send(out);
}

void PlainOutput::send(std::string_view bytes) {
  int failure = writeAll(fd_, bytes);
  if (failure == EPIPE || failure == EIO) throw RunEnd{kQuietEndStatus};
}

}  // namespace mc
