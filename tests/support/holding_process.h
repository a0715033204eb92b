#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace modemcheck::testing {

// Another process that takes a hold (opens a device, sets exclusive mode, takes an flock) and
// keeps it until the test lets it go, so the hold belongs to a pid that is not the test's.
class HoldingProcess {
 public:
  explicit HoldingProcess(const std::function<bool()>& take) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      char verdict = take() ? 'y' : 'n';
      ssize_t ignored = ::write(ready[1], &verdict, 1);
      ignored = ::read(release[0], &verdict, 1);
      (void)ignored;
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char verdict = 'n';
    held_ = ::read(ready[0], &verdict, 1) == 1 && verdict == 'y';
    ::close(ready[0]);
  }
  ~HoldingProcess() { end(); }
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

  void end() {
    if (release_ < 0) return;
    ::close(release_);
    release_ = -1;
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Runs `check` in a child that has given up root (uid and gid 65534), the way an ordinary user
// runs the program. Its exit status: 0 check true, 1 false, 2 could not drop privileges.
inline int asUnprivilegedUser(const std::function<bool()>& check) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace modemcheck::testing
