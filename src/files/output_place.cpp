#include "files/output_place.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "serial/port_outcome.h"

namespace modemcheck {
namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMostLinks = 40;

OutputFileRefusal because(int error) {
  return {std::strerror(error), false};
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory of `path` with every link in it resolved, or "" when it cannot be.
std::string canonicalDirectoryOf(const std::string& path) {
  char* resolved = ::realpath(directoryOf(path).c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string text(resolved);
  std::free(resolved);
  return text;
}

bool isDigits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The number of our own descriptor that the link at `path` is (/proc/self/fd/N, its thread's
// /proc/self/task/T/fd/N), or nothing. Such a link is no path: its text names what the
// descriptor was opened on, or a pipe, and following it would write somewhere else.
std::optional<int> ownDescriptorAt(const std::string& path) {
  const std::string name = nameOf(path);
  if (!isDigits(name)) return std::nullopt;
  const std::string directory = canonicalDirectoryOf(path);
  const std::string process = "/proc/" + std::to_string(::getpid());
  if (!directory.starts_with(process + "/")) return std::nullopt;
  const std::string rest = directory.substr(process.size());
  bool ours = rest == "/fd";
  if (!ours && rest.starts_with("/task/") && rest.ends_with("/fd"))
    ours = isDigits(rest.substr(6, rest.size() - 9));
  if (!ours) return std::nullopt;
  return std::atoi(name.c_str());
}

// /dev and /proc hold the system's own nodes: what is reached through them is never replaced.
// /dev/shm is a file system for files like any other.
bool inSystemTree(const std::string& path) {
  const std::string directory = canonicalDirectoryOf(path);
  auto under = [&](const std::string& top) {
    return directory == top || directory.starts_with(top + "/");
  };
  return (under("/dev") && !under("/dev/shm")) || under("/proc");
}

// "nobody (uid 65534)", or "uid 1234" for an owner with no name.
std::string ownerText(uid_t uid) {
  std::string number = "uid " + std::to_string(uid);
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return escapedText(found->pw_name) + " (" + number + ")";
  }
  return number;
}

// The text of the link at `path`, or nothing (errno set) when it cannot be read whole.
std::optional<std::string> linkText(const std::string& path, const struct stat& link) {
  // st_size is the length of the link's text; a link longer than it says has been replaced.
  std::vector<char> buffer(static_cast<std::size_t>(link.st_size) + 2);
  ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (length < 0) return std::nullopt;
  if (static_cast<std::size_t>(length) >= buffer.size() - 1) {
    errno = EAGAIN;
    return std::nullopt;
  }
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

bool linkMayBeFollowed(uid_t linkOwner, uid_t directoryOwner, mode_t directoryMode, uid_t self) {
  if (linkOwner == self || linkOwner == 0) return true;
  const bool othersMayWrite = (directoryMode & (S_IWGRP | S_IWOTH)) != 0;
  return (directoryOwner == self || directoryOwner == 0) && !othersMayWrite;
}

std::variant<OutputPlace, OutputFileRefusal> findOutputPlace(const std::string& path,
                                                             LinkRule links) {
  if (path.empty()) return OutputFileRefusal{"no file name given", false};
  OutputPlace place;
  std::string current = path;
  for (int looks = 0; looks <= kMostLinks; ++looks) {
    place.reached = current;
    place.inSystemTree = place.inSystemTree || inSystemTree(current);
    struct stat seen {};
    if (::lstat(current.c_str(), &seen) != 0) {
      if (errno != ENOENT) return because(errno);
      place.kind = OutputPlace::Kind::file;
      place.exists = false;
      return place;
    }
    place.seen = seen;
    place.exists = true;
    if (S_ISLNK(seen.st_mode)) {
      if (auto descriptor = ownDescriptorAt(current)) {
        place.kind = OutputPlace::Kind::descriptor;
        place.descriptor = *descriptor;
        return place;
      }
      const std::string directory = directoryOf(current);
      struct stat holder {};
      if (::stat(directory.c_str(), &holder) != 0) return because(errno);
      if (!linkMayBeFollowed(seen.st_uid, holder.st_uid, holder.st_mode, ::geteuid())) {
        if (links == LinkRule::stop) {
          place.kind = OutputPlace::Kind::file;
          place.stoppedAtLink = true;
          return place;
        }
        return OutputFileRefusal{"'" + escapedText(current) + "' is a symbolic link owned by " +
                                     ownerText(seen.st_uid) +
                                     " in a directory others may write; it is not followed",
                                 true};
      }
      auto target = linkText(current, seen);
      struct stat again {};
      // A link cannot be changed in place, only replaced: the same link still there means the
      // text read is the one that was judged.
      if (!target || ::lstat(current.c_str(), &again) != 0 || again.st_ino != seen.st_ino ||
          again.st_dev != seen.st_dev) {
        continue;
      }
      if (target->empty()) return because(ENOENT);
      current = target->front() == '/' ? *target : directory + "/" + *target;
      continue;
    }
    if (S_ISDIR(seen.st_mode)) return OutputFileRefusal{"a directory", false};
    if (S_ISSOCK(seen.st_mode)) return OutputFileRefusal{"a socket", false};
    if (S_ISBLK(seen.st_mode)) return OutputFileRefusal{"a block device", false};
    if (S_ISCHR(seen.st_mode)) {
      place.kind = OutputPlace::Kind::characterDevice;
    } else if (S_ISFIFO(seen.st_mode)) {
      place.kind = OutputPlace::Kind::fifo;
    } else if (S_ISREG(seen.st_mode)) {
      place.kind = OutputPlace::Kind::file;
    } else {
      return OutputFileRefusal{"not a file, a device or a FIFO", false};
    }
    return place;
  }
  return because(ELOOP);
}

bool namesStandardOutput(const std::string& path) {
  if (path.empty() || path == "-") return false;
  auto found = findOutputPlace(path, LinkRule::refuse);
  const OutputPlace* place = std::get_if<OutputPlace>(&found);
  return place != nullptr && place->kind == OutputPlace::Kind::descriptor &&
         place->descriptor == STDOUT_FILENO;
}

int openWrittenThrough(const OutputPlace& place) {
  if (place.kind == OutputPlace::Kind::descriptor)
    return ::fcntl(place.descriptor, F_DUPFD_CLOEXEC, 3);
  if (place.kind == OutputPlace::Kind::file) {
    errno = EINVAL;
    return -1;
  }
  // Never O_TRUNC or O_CREAT: a device is not emptied, and a node gone since it was looked at
  // is not made a file.
  const int fd =
      ::open(place.reached.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_dev != place.seen.st_dev ||
      opened.st_ino != place.seen.st_ino ||
      (opened.st_mode & S_IFMT) != (place.seen.st_mode & S_IFMT)) {
    ::close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

}  // namespace modemcheck
