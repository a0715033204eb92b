#include "files/child_descriptors.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace modemcheck {

void closeDescriptorsBut(std::initializer_list<int> keep) {
  // In ascending order, without allocating: a handful of numbers sorted by insertion.
  int sorted[8];
  unsigned count = 0;
  for (int fd : keep) {
    if (fd < 0 || count == sizeof sorted / sizeof sorted[0]) continue;
    unsigned at = count++;
    while (at > 0 && sorted[at - 1] > fd) {
      sorted[at] = sorted[at - 1];
      --at;
    }
    sorted[at] = fd;
  }
  unsigned next = 0;  // the lowest descriptor not yet dealt with
  for (unsigned i = 0; i < count; ++i) {
    const auto fd = static_cast<unsigned>(sorted[i]);
    if (fd > next) ::syscall(SYS_close_range, next, fd - 1, 0u);
    next = fd + 1;
  }
  ::syscall(SYS_close_range, next, ~0u, 0u);
}

}  // namespace modemcheck
