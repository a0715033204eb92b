#pragma once

#include <string_view>

namespace modemcheck {

// How a write left to a child process ended.
struct DetachedWrite {
  enum class Ended {
    written,  // all of it, synced where asked
    failed,   // a write or the sync failed: `error`
    late,     // not done at the deadline: given up
    stalled,  // no progress for as long as the patience: given up
  };
  Ended ended = Ended::written;
  int error = 0;
};

// Writes all of `text` to `fd` (with `fromStart`, in place of what the file held: truncated and
// written from its start) and, with `sync`, syncs it, in a child process: a write or a sync
// that stalls in the kernel (a hung network file system) cannot be interrupted, and a process
// cannot finish exiting while one of its threads is stuck there, so the stall must hold a
// process the run can leave behind. Waits for the child until the monotonic moment `deadline`
// (heldWaitNow(); infinite for none) or until it has written nothing for `patience` seconds
// (infinite: as long as it takes), then gives it up: killed, and when the kernel holds it, left
// to end on its own, holding `fd` and nothing else of ours. Termination signals stay held off.
// A non-blocking `fd` is written in blocking mode in the child.
struct DetachedWriteWay {
  bool fromStart = false;
  bool sync = false;
};
DetachedWrite writeDetached(int fd, std::string_view text, DetachedWriteWay way, double deadline,
                            double patience);

}  // namespace modemcheck
