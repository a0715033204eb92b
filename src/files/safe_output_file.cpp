#include "files/safe_output_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::variant<int, OutputFileRefusal> openAppendOutputFile(const std::string& path) {
  if (path.empty()) return OutputFileRefusal{"no file name given", false};
  std::string current = path;
  for (int looks = 0; looks <= kMostLinks; ++looks) {
    struct stat seen {};
    if (::lstat(current.c_str(), &seen) == 0) {
      if (S_ISLNK(seen.st_mode)) {
        const std::string directory = directoryOf(current);
        struct stat holder {};
        if (::stat(directory.c_str(), &holder) != 0) return because(errno);
        if (!linkMayBeFollowed(seen.st_uid, holder.st_uid, holder.st_mode, ::geteuid())) {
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
      if (!S_ISREG(seen.st_mode)) return OutputFileRefusal{"not a regular file", false};
    } else if (errno != ENOENT) {
      return because(errno);
    }
    // O_NONBLOCK and O_NOCTTY keep a node that replaced the file since it was looked at from
    // stalling the open or becoming our terminal; the check after the open refuses it.
    // Readable too where the file lets us, so that a writer can look at what it ends with.
    constexpr int kFlags = O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    int fd = ::open(current.c_str(), O_RDWR | kFlags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(current.c_str(), O_WRONLY | kFlags, 0666);
    if (fd < 0) {
      // A link put there since it was looked at: look again.
      if (errno == ELOOP) continue;
      return because(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return OutputFileRefusal{"not a regular file", false};
    }
    return fd;
  }
  return because(ELOOP);
}

}  // namespace modemcheck
