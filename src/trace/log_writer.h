#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "clock/clock.h"
#include "trace/trace_log.h"

namespace modemcheck {

// How far the log's writer may fall behind the run before the log is cut.
inline constexpr std::size_t kLogQueueBytes = std::size_t{1} << 20;

// The log file's lines, written off the check's path: each line goes into a queue of bounded
// size, and a process of its own writes them to the file as they come, each as soon as it can. A
// disk that stalls (a hung network file system) then holds that process, never the check, and a run
// that must end at its bound leaves it behind. A line the queue has no room for (the writer fell
// that far behind) cuts the log: no later line is queued, so what the file holds is the run up to
// there, which a reader sees as cut off (it has no end record). A device or FIFO that cannot take a
// line at once (its reader is slow) loses the log from that line; it is written through without
// waiting.
class FileLogSink : public LogSink {
 public:
  // Why the log lacks its end: the first line it lacks (0 when not known) and why.
  struct Loss {
    long fromLine = 0;
    std::string why;
  };

  // Owns `fd`. Without a process of its own (none could be started), the lines are written
  // here, one by one, as they come.
  explicit FileLogSink(int fd, std::size_t queueBytes = kLogQueueBytes);
  ~FileLogSink() override;
  FileLogSink(const FileLogSink&) = delete;
  FileLogSink& operator=(const FileLogSink&) = delete;

  // Queues one whole line: 0, or ENOBUFS once the log is cut (the errno of the write that
  // failed, without a writer process).
  int write(std::string_view line) override;

  // Lets the writer write all that is queued and waits for it until the monotonic moment
  // `deadline` (heldWaitNow(); kNoDeadline: as long as it takes); a writer not done by then is
  // given up. Then what the log lacks, if anything. Later calls give the same answer.
  std::optional<Loss> finish(double deadline = kNoDeadline);

  // What the log is known to lack so far.
  const std::optional<Loss>& loss() const { return loss_; }

 private:
  std::optional<Loss> writeHere(std::string_view line);

  struct Handoff;

  int fd_;
  std::size_t capacity_;
  std::shared_ptr<Handoff> handoff_;  // none without a writer
  std::thread thread_;
  int answer_ = -1;  // the writer's word at its end
  pid_t writer_ = -1;
  long lines_ = 0;
  std::optional<Loss> loss_;
  bool finished_ = false;
};

}  // namespace modemcheck
