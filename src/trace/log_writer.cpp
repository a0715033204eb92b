#include "trace/log_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "clock/held_wait.h"
#include "console/terminal/write_all.h"
#include "files/child_descriptors.h"

namespace modemcheck {
namespace {

// What the writer says at its end: the first line it could not write (0: none) and why.
struct WriterAnswer {
  long failedLine = 0;
  int error = 0;
};

std::string lossText(int error) {
  // A FIFO's or a terminal's reader that does not keep up: the log does not wait for it.
  if (error == EAGAIN) return "its reader did not take a line at once";
  return std::strerror(error);
}

void sayAnswer(int pipe, const WriterAnswer& answer) {
  const char* bytes = reinterpret_cast<const char*>(&answer);
  std::size_t left = sizeof answer;
  while (left > 0) {
    const ssize_t done = ::write(pipe, bytes, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    bytes += done;
    left -= static_cast<std::size_t>(done);
  }
}

// The writer's whole life: only calls that are safe after fork() in a process with threads.
// It ends when the queue does (the run closed it, or ended in any way at all).
[[noreturn]] void writeQueuedLines(int fd, int queue, int answerPipe) {
  closeDescriptorsBut({fd, queue, answerPipe});
  // The run decides when the log ends: a Ctrl+C or a hangup meant for the run must not take the
  // lines it still records on its way out, nor a stop of its job leave the run's end waiting for
  // a writer that nobody continues. The end of the queue ends the writer.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
    ::sigaction(signal, &ignore, nullptr);
  static char buffer[1 << 16];
  std::size_t held = 0;
  long linesWritten = 0;
  WriterAnswer answer;
  for (;;) {
    const ssize_t got = ::read(queue, buffer + held, sizeof buffer - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    if (answer.error != 0) {
      held = 0;  // the log is lost from there: the rest is read only to let the run go on
      continue;
    }
    // Whole lines only, so that a line never mixes with a line of another run that shares the
    // file; a line longer than the buffer goes in pieces.
    std::size_t whole = held;
    while (whole > 0 && buffer[whole - 1] != '\n') --whole;
    if (whole == 0 && held < sizeof buffer) continue;
    if (whole == 0) whole = held;
    std::size_t at = 0;
    while (at < whole) {
      const ssize_t done = ::write(fd, buffer + at, whole - at);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        answer.error = done < 0 ? errno : EIO;
        answer.failedLine = linesWritten + 1;
        break;
      }
      for (ssize_t i = 0; i < done; ++i)
        if (buffer[at + static_cast<std::size_t>(i)] == '\n') ++linesWritten;
      at += static_cast<std::size_t>(done);
    }
    held = answer.error != 0 ? 0 : held - whole;
    if (held > 0) __builtin_memmove(buffer, buffer + whole, held);
  }
  sayAnswer(answerPipe, answer);
  ::_exit(0);
}

}  // namespace

FileLogSink::FileLogSink(int fd, std::size_t queueBytes) : fd_(fd) {
  int queue[2];
  int answer[2];
  if (::pipe2(queue, O_CLOEXEC) != 0) return;
  if (::pipe2(answer, O_CLOEXEC) != 0) {
    ::close(queue[0]);
    ::close(queue[1]);
    return;
  }
  // As much room as asked where the system allows it; a pipe's own size otherwise.
  ::fcntl(queue[1], F_SETPIPE_SZ, static_cast<int>(queueBytes));
  const int capacity = ::fcntl(queue[1], F_GETPIPE_SZ);
  const pid_t writer = capacity > 0 ? ::fork() : -1;
  if (writer == 0) writeQueuedLines(fd, queue[0], answer[1]);
  ::close(queue[0]);
  ::close(answer[1]);
  if (writer < 0) {
    ::close(queue[1]);
    ::close(answer[0]);
    return;
  }
  ::fcntl(queue[1], F_SETFL, O_NONBLOCK);
  queue_ = queue[1];
  answer_ = answer[0];
  writer_ = writer;
  capacity_ = static_cast<std::size_t>(capacity);
  // The writer has the file now; only it writes there.
  ::close(fd_);
  fd_ = -1;
}

FileLogSink::~FileLogSink() {
  finish();
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FileLogSink::Loss> FileLogSink::writeHere(std::string_view line) {
  if (const int error = writeAll(fd_, line)) return Loss{lines_, lossText(error)};
  return std::nullopt;
}

int FileLogSink::write(std::string_view line) {
  ++lines_;
  if (loss_ || finished_) return ENOBUFS;
  if (queue_ < 0) {
    loss_ = writeHere(line);
    return loss_ ? EIO : 0;
  }
  int unread = 0;
  if (::ioctl(queue_, FIONREAD, &unread) != 0) unread = 0;
  const std::size_t room = capacity_ - std::min(capacity_, static_cast<std::size_t>(unread));
  // Never part of a line: the queue takes it whole or the log ends before it.
  if (line.size() > room) {
    loss_ = Loss{lines_, "its writes fell more than " + std::to_string(capacity_ >> 10) +
                             " KiB behind the run (a disk that stalls)"};
    return ENOBUFS;
  }
  const ssize_t done = ::write(queue_, line.data(), line.size());
  if (done == static_cast<ssize_t>(line.size())) return 0;
  const int error = done < 0 ? errno : EAGAIN;
  loss_ = Loss{lines_, error == EPIPE ? "its writer ended" : lossText(error)};
  return ENOBUFS;
}

std::optional<FileLogSink::Loss> FileLogSink::finish(double deadline) {
  if (finished_) return loss_;
  finished_ = true;
  if (queue_ < 0) return loss_;
  // The end of the queue tells the writer to write what is left and end.
  ::close(queue_);
  queue_ = -1;
  WriterAnswer answer;
  std::size_t heard = 0;
  char* bytes = reinterpret_cast<char*>(&answer);
  while (heard < sizeof answer && waitReadableHeld(answer_, deadline)) {
    const ssize_t got = ::read(answer_, bytes + heard, sizeof answer - heard);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    heard += static_cast<std::size_t>(got);
  }
  std::optional<Loss> found;
  if (heard == sizeof answer) {
    if (answer.error != 0) found = Loss{answer.failedLine, lossText(answer.error)};
    // Its pipe ends with it: reaped then, or (a slow last close) left to init once we end.
    char rest[8];
    while (waitReadableHeld(answer_, std::min(deadline, heldWaitNow() + 1.0)) &&
           ::read(answer_, rest, sizeof rest) > 0) {
    }
  } else {
    // Still writing at the bound (or gone without a word): given up, killed where the kernel
    // lets it be, and the log keeps what it got.
    ::kill(writer_, SIGKILL);
    found = Loss{0, heard == 0 && heldWaitNow() >= deadline
                        ? "its writes had not finished at the run's bound"
                        : "its writer ended before the log did"};
  }
  ::close(answer_);
  answer_ = -1;
  ::waitpid(writer_, nullptr, WNOHANG);
  if (found && (!loss_ || (found->fromLine != 0 && found->fromLine < loss_->fromLine)))
    loss_ = found;
  return loss_;
}

}  // namespace modemcheck
