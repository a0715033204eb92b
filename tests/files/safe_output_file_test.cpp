/*
 * Checks where an append-only log may be opened, first as a pure permission table and then against
 * real nodes in a scratch directory. The table-driven tests rebuild that directory for each case,
 * let the case's layout function fill it, open one name, and compare either the written bytes or
 * the refusal. The result is a variant, so a test must establish which alternative it holds before
 * reading a descriptor or a reason from it. Descriptors returned by a successful open belong to
 * the test, which closes them. The last test swaps files for a pipe, to show that names under
 * /proc reach the descriptor itself.
 */
#include "files/safe_output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace modemcheck {
namespace {

namespace fs = std::filesystem;

// Neither id is 0, so the table can tell root's links and directories apart from our own.
constexpr uid_t kSelf = 1000;
constexpr uid_t kOther = 1001;

// The rule takes only owners and mode bits, so this table touches no files and needs no root.
TEST(LinkMayBeFollowed, OnlyLinksNobodyElseCouldHavePlanted) {
  struct Case {
    const char* what;
    uid_t linkOwner;
    uid_t directoryOwner;
    mode_t directoryMode;
    bool followed;
  };
  // What decides is who could have put the link there. A link of 1001 in a 0700 directory of 1000
  // is followed, since 1001 cannot create names in it; with 0775 or 01777 others can, so it is
  // refused. The sticky bit only limits removing and renaming, not creating, which is why 01770 is
  // refused too. A 0755 directory owned by 1001 is refused because its owner can always write
  // there.
  const Case cases[] = {
      {"our own link in /tmp", kSelf, 0, 01777, true},
      {"root's link in /tmp", 0, 0, 01777, true},
      {"another user's link in /tmp", kOther, 0, 01777, false},
      {"another user's link in a world-writable directory", kOther, kSelf, 0777, false},
      {"another user's link in our group-writable directory", kOther, kSelf, 0775, false},
      {"another user's link in a group-writable sticky directory", kOther, 0, 01770, false},
      {"another user's link in their own directory", kOther, kOther, 0755, false},
      {"another user's link in our private directory", kOther, kSelf, 0700, true},
      {"another user's link in root's directory", kOther, 0, 0755, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linkMayBeFollowed(c.linkOwner, c.directoryOwner, c.directoryMode, kSelf), c.followed)
        << c.what;
  }
}

// A private directory with files and links laid out by each case; links can be given to another
// owner (the tests run as root, which may lchown).
class SafeOutputFileTest : public ::testing::Test {
 public:
  // Also called by hand between table cases. mkdtemp overwrites the X's in place, so the pattern
  // has to be a writable array, and each call yields a new, empty directory.
  void SetUp() override {
    char pattern[] = "/tmp/mc-safe-output.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // remove_all deletes symbolic links themselves without following them, so what a link points at
  // outside the directory is left alone.
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  // The mode is set by chmod because the one given to mkdir is cut down by the umask, which would
  // turn 01777 or 0775 into something narrower. A failed ASSERT returns from this helper only; the
  // layout that called it carries on.
  void directory(const std::string& name, mode_t mode, uid_t owner = 0, gid_t group = 0) {
    ASSERT_EQ(::mkdir(at(name).c_str(), 0700), 0);
    ASSERT_EQ(::chown(at(name).c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(at(name).c_str(), mode), 0);
  }
  // The target is stored as written, so a relative one is resolved from the directory holding the
  // link: "../secret" in shared/run.log means secret at the top of the scratch directory. lchown
  // changes the link's owner, where chown would change the target's.
  void link(const std::string& target, const std::string& name, uid_t owner = 0) {
    ASSERT_EQ(::symlink(target.c_str(), at(name).c_str()), 0);
    ASSERT_EQ(::lchown(at(name).c_str(), owner, owner), 0);
  }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next step runs.
  void file(const std::string& name, const std::string& text) { std::ofstream(at(name)) << text; }
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison.
  std::string read(const std::string& name) const {
    std::ifstream in(at(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

constexpr uid_t kNobody = 65534;

TEST_F(SafeOutputFileTest, WritesThroughOnlyTheLinksItMayFollow) {
  // With root as the running user, the default owner 0 of the layout helpers means "ours" in the
  // cases below.
  if (::geteuid() != 0) GTEST_SKIP() << "links of another owner need root";
  struct Case {
    const char* what;
    // The lambdas capture nothing and get the fixture as an argument, which is why its helpers are
    // public.
    std::function<void(SafeOutputFileTest&)> layout;
    const char* opened;   // the name written to
    const char* written;  // the file that must hold the line afterwards, or ""
    const char* refusal;  // the start of the reason, "" when the open works
    bool plantedLink;
  };
  const std::vector<Case> cases = {
      {"a new file", [](auto&) {}, "new.log", "new.log", "", false},
      {"an existing file is appended to", [](auto& t) { t.file("old.log", "before\n"); }, "old.log",
       "old.log", "", false},
      {"our own link into our log directory",
       [](auto& t) {
         t.directory("logs", 0755);
         t.file("logs/2026-12.log", "before\n");
         t.link("logs/2026-12.log", "current.log");
       },
       "current.log", "logs/2026-12.log", "", false},
      {"our own dangling link creates its target",
       [](auto& t) {
         t.directory("logs", 0755);
         t.link("logs/next.log", "current.log");
       },
       "current.log", "logs/next.log", "", false},
      {"another user's link in a sticky world-writable directory",
       [](auto& t) {
         t.directory("shared", 01777);
         t.file("secret", "before\n");
         t.link("../secret", "shared/run.log", kNobody);
       },
       "shared/run.log", "", "'", true},
      {"another user's link in a group-writable directory",
       [](auto& t) {
         // No sticky bit and a group other than root's: members of that group can add or replace
         // names here.
         t.directory("group", 0775, 0, kNobody);
         t.file("secret", "before\n");
         t.link("../secret", "group/run.log", kNobody);
       },
       "group/run.log", "", "'", true},
      {"another user's link in root's private directory",
       [](auto& t) {
         // Mode 0755 under root leaves nobody else able to create names, so the link's foreign
         // owner does not matter.
         t.directory("private", 0755);
         t.file("target.log", "before\n");
         t.link("../target.log", "private/run.log", kNobody);
       },
       "private/run.log", "target.log", "", false},
      {"our link to another user's link in /tmp-like directory",
       [](auto& t) {
         t.directory("shared", 01777);
         t.file("secret", "before\n");
         // The name opened is our own link, and only the second hop is foreign: mine.log, then
         // shared/planted, then secret. Checking just the first link would let this through.
         t.link("../secret", "shared/planted", kNobody);
         t.link("shared/planted", "mine.log");
       },
       "mine.log", "", "'", true},
      {"another user's link to a device node in a shared directory",
       [](auto& t) {
         t.directory("shared", 01777);
         ASSERT_EQ(::mknod(t.at("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
         t.link("../null", "shared/run.log", kNobody);
       },
       "shared/run.log", "", "'", true},
      {"a directory", [](auto& t) { t.directory("logs", 0755); }, "logs", "", "a directory", false},
      {"a FIFO with no reader", [](auto& t) { ASSERT_EQ(::mkfifo(t.at("fifo").c_str(), 0600), 0); },
       "fifo", "", "a FIFO with no reader", false},
      {"a loop of links",
       [](auto& t) {
         t.link("b", "a");
         t.link("a", "b");
       },
       "a", "", "Too many levels of symbolic links", false},
      {"a missing directory", [](auto&) {}, "missing/run.log", "", "No such file or directory",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Layouts reuse names such as "logs" and "secret", and mkdir or symlink would fail on
    // leftovers. The framework's own TearDown removes the last case's directory.
    TearDown();
    SetUp();
    c.layout(*this);
    auto opened = openAppendOutputFile(at(c.opened));
    if (*c.refusal == '\0') {
      // The streamed message is evaluated only when the assertion fails, so std::get is not
      // reached while the variant holds a descriptor.
      ASSERT_TRUE(std::holds_alternative<int>(opened))
          << std::get<OutputFileRefusal>(opened).reason;
      int fd = std::get<int>(opened);
      EXPECT_EQ(::write(fd, "line\n", 5), 5);
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      ::close(fd);
      std::string text = read(c.written);
      // One check serves both kinds of case: a file created by the open holds just the line, one
      // laid out beforehand holds "before" first.
      EXPECT_TRUE(text == "line\n" || text == "before\nline\n") << text;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<OutputFileRefusal>(opened));
    const OutputFileRefusal& refusal = std::get<OutputFileRefusal>(opened);
    // Only the start is compared, because the rest of a reason can carry the scratch directory's
    // random name.
    EXPECT_TRUE(refusal.reason.starts_with(c.refusal)) << refusal.reason;
    EXPECT_EQ(refusal.plantedLink, c.plantedLink) << refusal.reason;
    if (c.plantedLink) {
      EXPECT_NE(refusal.reason.find("nobody (uid 65534)"), std::string::npos) << refusal.reason;
      // The case whose link leads to a device node lays out no secret file.
      if (fs::exists(at("secret"))) {
        EXPECT_EQ(read("secret"), "before\n") << "the planted link's target was written";
      }
    }
  }
}

// What is not a regular file is written through as it is, or refused before anything is written;
// never created, emptied, replaced or given other permissions.
TEST_F(SafeOutputFileTest, WritesThroughDevicesAndFifosAndRefusesWhatCannotTakeALog) {
  struct Case {
    const char* what;
    std::function<void(SafeOutputFileTest&)> layout;
    const char* opened;
    const char* refusal;  // "" when it is written through
  };
  const std::vector<Case> cases = {
      {"a null device",
       [](auto& t) {
         ASSERT_EQ(::mknod(t.at("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
       },
       "null", ""},
      {"our link to a null device",
       [](auto& t) {
         ASSERT_EQ(::mknod(t.at("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
         t.link("null", "run.log");
       },
       "run.log", ""},
      {"a FIFO with a reader", [](auto& t) { ASSERT_EQ(::mkfifo(t.at("fifo").c_str(), 0600), 0); },
       "fifo", ""},
      {"a block device",
       [](auto& t) {
         ASSERT_EQ(::mknod(t.at("disk").c_str(), S_IFBLK | 0600, ::makedev(7, 250)), 0);
       },
       "disk", "a block device"},
      {"a socket",
       [](auto& t) {
         // Binding creates the socket's node in the file system, and closing the descriptor leaves
         // that node behind for the open to find.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", t.at("socket").c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       "socket", "a socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.layout(*this);
    struct stat before {};
    // lstat describes the name itself, so for run.log the comparison afterwards covers the link
    // and not the device behind it.
    ASSERT_EQ(::lstat(at(c.opened).c_str(), &before), 0);
    // A reader of our own for a FIFO, which keeps what is written for the test to read.
    int reader = -1;
    // The reader has to exist before the open under test, since a FIFO without one is refused.
    // O_NONBLOCK lets this open return at once although there is no writer yet.
    if (fs::exists(at("fifo"))) reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    auto opened = openAppendOutputFile(at(c.opened));
    if (*c.refusal == '\0') {
      ASSERT_TRUE(std::holds_alternative<int>(opened))
          << std::get<OutputFileRefusal>(opened).reason;
      const int fd = std::get<int>(opened);
      EXPECT_EQ(::write(fd, "line\n", 5), 5);
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      ::close(fd);
      if (reader >= 0) {
        // Zeroed and longer than the five bytes expected, so the text is terminated for the string
        // comparison.
        char got[16] = {};
        EXPECT_EQ(::read(reader, got, sizeof got), 5);
        EXPECT_STREQ(got, "line\n");
      }
    } else {
      ASSERT_TRUE(std::holds_alternative<OutputFileRefusal>(opened));
      EXPECT_EQ(std::get<OutputFileRefusal>(opened).reason, c.refusal);
    }
    if (reader >= 0) ::close(reader);
    struct stat after {};
    ASSERT_EQ(::lstat(at(c.opened).c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "the node changed its kind or permissions";
    EXPECT_EQ(after.st_ino, before.st_ino) << "the node was replaced";
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
}

// The process's own descriptors, named through /proc (as /dev/stdout and /dev/fd/N are), are
// written through a copy of the descriptor: never followed to what they were opened on.
TEST_F(SafeOutputFileTest, NamesOfOurOwnDescriptorsAreThoseDescriptors) {
  // A pipe has no path of its own to reopen, and a byte arriving at the read end shows which
  // object was written to.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string number = std::to_string(ends[1]);
  const std::vector<std::pair<const char*, std::string>> names = {
      {"/proc/self/fd/N", "/proc/self/fd/" + number},
      {"our link to /proc/self/fd/N", ""},
      {"/proc/PID/fd/N", "/proc/" + std::to_string(::getpid()) + "/fd/" + number},
  };
  link("/proc/self/fd/" + number, "out");
  // The pair is copied, so filling in the link's path below leaves the const table unchanged.
  for (auto [what, name] : names) {
    SCOPED_TRACE(what);
    if (name.empty()) name = at("out");
    // Even under the refuse rule, our link to a /proc descriptor name is reported as a descriptor.
    auto found = findOutputPlace(name, LinkRule::refuse);
    ASSERT_TRUE(std::holds_alternative<OutputPlace>(found));
    EXPECT_EQ(std::get<OutputPlace>(found).kind, OutputPlace::Kind::descriptor);
    // The place reports the original number, while the open hands back a separate descriptor.
    // Closing that one each round must leave the pipe's write end usable for the next.
    EXPECT_EQ(std::get<OutputPlace>(found).descriptor, ends[1]);
    auto opened = openAppendOutputFile(name);
    ASSERT_TRUE(std::holds_alternative<int>(opened)) << std::get<OutputFileRefusal>(opened).reason;
    EXPECT_EQ(::write(std::get<int>(opened), "x", 1), 1);
    ::close(std::get<int>(opened));
    char got = 0;
    EXPECT_EQ(::read(ends[0], &got, 1), 1);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  // Standard output is recognised under each of its names, and nothing else is.
  link("/proc/self/fd/1", "stdout");
  // Recognition works through a link as well as by the direct name. "out" still names the pipe's
  // closed descriptor, and "-" gets no special meaning here.
  EXPECT_TRUE(namesStandardOutput(at("stdout")));
  EXPECT_TRUE(namesStandardOutput("/proc/self/fd/1"));
  EXPECT_FALSE(namesStandardOutput("/proc/self/fd/2"));
  EXPECT_FALSE(namesStandardOutput(at("out")));
  EXPECT_FALSE(namesStandardOutput("-"));
}

}  // namespace
}  // namespace modemcheck
