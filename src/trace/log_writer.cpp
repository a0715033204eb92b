#include "trace/log_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>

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

// The lines between the check and the writer process: held here, and moved into the pipe to the
// writer by a thread of their own, so that the check makes no system call for a line and a
// write into the pipe that is slow for any reason holds that thread only.
struct FileLogSink::Handoff {
  std::mutex mutex;
  std::condition_variable ready;
  std::string pending;       // lines not yet in the pipe
  std::size_t inFlight = 0;  // bytes taken out of `pending`, not yet all in the pipe
  bool closing = false;      // no more lines: move what is left, then end the pipe
  bool broken = false;       // the pipe's reader, the writer process, is gone
  int pipe = -1;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return !pending.empty() || closing; });
      if (pending.empty()) break;
      std::string batch;
      batch.swap(pending);
      inFlight = batch.size();
      lock.unlock();
      const bool whole = writeAll(pipe, batch) == 0;
      lock.lock();
      inFlight = 0;
      if (!whole) {
        broken = true;
        pending.clear();
        if (!closing) {
          ready.wait(lock, [&] { return closing; });
        }
        break;
      }
    }
    ::close(pipe);
    pipe = -1;
  }
};

FileLogSink::FileLogSink(int fd, std::size_t queueBytes) : fd_(fd), capacity_(queueBytes) {
  int queue[2];
  int answer[2];
  if (::pipe2(queue, O_CLOEXEC) != 0) return;
  if (::pipe2(answer, O_CLOEXEC) != 0) {
    ::close(queue[0]);
    ::close(queue[1]);
    return;
  }
  const pid_t writer = ::fork();
  if (writer == 0) writeQueuedLines(fd, queue[0], answer[1]);
  ::close(queue[0]);
  ::close(answer[1]);
  if (writer < 0) {
    ::close(queue[1]);
    ::close(answer[0]);
    return;
  }
  handoff_ = std::make_shared<Handoff>();
  handoff_->pipe = queue[1];
  // Every signal blocked in the thread: a termination signal must land where the run waits for
  // it, and a writer gone makes its write fail (EPIPE) instead of raising SIGPIPE.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  bool started = true;
  try {
    thread_ = std::thread([handoff = handoff_] { handoff->run(); });
  } catch (const std::system_error&) {
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {
    // No thread: no writer either; the lines are written here.
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(queue[1]);
    ::close(answer[0]);
    handoff_.reset();
    return;
  }
  answer_ = answer[0];
  writer_ = writer;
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
  if (!handoff_) {
    loss_ = writeHere(line);
    return loss_ ? EIO : 0;
  }
  std::lock_guard lock(handoff_->mutex);
  if (handoff_->broken) {
    loss_ = Loss{lines_, "its writer ended"};
    return ENOBUFS;
  }
  // Never part of a line: the queue takes it whole or the log ends before it.
  if (handoff_->pending.size() + handoff_->inFlight + line.size() > capacity_) {
    loss_ = Loss{lines_, "its writes fell more than " + std::to_string(capacity_ >> 10) +
                             " KiB behind the run (a disk that stalls)"};
    return ENOBUFS;
  }
  handoff_->pending.append(line);
  handoff_->ready.notify_one();
  return 0;
}

std::optional<FileLogSink::Loss> FileLogSink::finish(double deadline) {
  if (finished_) return loss_;
  finished_ = true;
  if (!handoff_) return loss_;
  // The end of the queue tells the writer to write what is left and end.
  {
    std::lock_guard lock(handoff_->mutex);
    handoff_->closing = true;
    handoff_->ready.notify_one();
  }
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
  // A writer that answered had all of the queue: the thread is done with it. One given up may
  // leave the thread in its last write into the pipe, which ends with the writer; it owns its
  // share of the queue.
  if (heard == sizeof answer) {
    thread_.join();
  } else {
    thread_.detach();
  }
  if (found && (!loss_ || (found->fromLine != 0 && found->fromLine < loss_->fromLine)))
    loss_ = found;
  return loss_;
}

}  // namespace modemcheck
