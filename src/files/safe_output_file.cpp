#include "files/safe_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/output_place.h"

namespace modemcheck {
namespace {

// As many times as a name is looked at again when it changes between the look and the open.
constexpr int kMostLooks = 40;

OutputFileRefusal because(int error) {
  return {std::strerror(error), false};
}

}  // namespace

std::variant<int, OutputFileRefusal> openAppendOutputFile(const std::string& path) {
  for (int looks = 0; looks <= kMostLooks; ++looks) {
    auto found = findOutputPlace(path, LinkRule::refuse);
    if (auto* refusal = std::get_if<OutputFileRefusal>(&found)) return *refusal;
    const OutputPlace& place = std::get<OutputPlace>(found);
    if (place.kind != OutputPlace::Kind::file) {
      // A device or FIFO is written through as it is: never created, truncated or replaced.
      const int fd = openWrittenThrough(place);
      if (fd >= 0) return fd;
      if (errno == ENXIO && place.kind == OutputPlace::Kind::fifo)
        return OutputFileRefusal{"a FIFO with no reader", false};
      // Replaced since it was looked at: look again.
      if (errno == EAGAIN || errno == ELOOP || errno == ENOENT) continue;
      return because(errno);
    }
    // O_NONBLOCK and O_NOCTTY keep a node that replaced the file since it was looked at from
    // stalling the open or becoming our terminal; the check after the open refuses it.
    // Readable too where the file lets us, so that a writer can look at what it ends with.
    constexpr int kFlags = O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    const char* name = place.reached.c_str();
    int fd = ::open(name, O_RDWR | kFlags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(name, O_WRONLY | kFlags, 0666);
    if (fd < 0) {
      // A link put there since it was looked at: look again.
      if (errno == ELOOP) continue;
      return because(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      // A node put there since it was looked at: look again, and write through it.
      ::close(fd);
      continue;
    }
    return fd;
  }
  return because(ELOOP);
}

}  // namespace modemcheck
