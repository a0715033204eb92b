/*
 * Builds each print's bytes in full, then sends them or, while held, appends them to the pending
 * text. The column count advances either way, so held lines break where unheld ones would. Write
 * failures leave as exceptions.
 */
#include "console/terminal/plain_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/model/line_fit.h"
#include "console/terminal/write_all.h"
#include "process/run_end.h"

namespace modemcheck {

namespace {

constexpr int kQuietEndStatus = 141;  // as a shell reports a pipeline cut short by SIGPIPE

}  // namespace

PlainOutput::PlainOutput(int fd, int width)
    : fd_(fd), width_(width > 0 ? static_cast<std::size_t>(width) : 1) {}

PlainOutput::PlainOutput(int fd, int width, Clock& clock) : PlainOutput(fd, width) {
  // On a negative result clock_ stays null, and send writes to the caller's descriptor without it.
  ownFd_ = ownOutputDescriptor(fd);
  if (ownFd_ >= 0) {
    fd_ = ownFd_;
    clock_ = &clock;
  }
}

PlainOutput::~PlainOutput() {
  if (ownFd_ >= 0) ::close(ownFd_);
}

void PlainOutput::print(std::string_view text, bool lineEnd) {
  std::string out;
  out.reserve(text.size() + 8);
  auto endLine = [&] {
    out += "\r\n";
    sinceLineEnd_ = 0;
  };
  // Width 80 with 70 characters written leaves room for 10, so a text of 11 starts a new line.
  if (startsOnNewLine(text.size(), column(), width_)) endLine();
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      endLine();
    } else {
      out.push_back(c);
      ++sinceLineEnd_;
    }
  }
  if (lineEnd) endLine();
  if (held_) {
    pending_ += out;
  } else {
    send(out);
  }
}

void PlainOutput::release() {
  held_ = false;
  if (pending_.empty()) return;
  std::string out;
  // Emptied before the write, so after a throw a later release does not send these bytes again.
  out.swap(pending_);
  send(out);
}

void PlainOutput::send(std::string_view bytes) {
  int failure = clock_ != nullptr ? writeAll(fd_, bytes, *clock_) : writeAll(fd_, bytes);
  if (failure == EPIPE || failure == EIO) throw RunEnd{kQuietEndStatus};
  if (failure != 0) throw OutputFailed{failure};
}

}  // namespace modemcheck
