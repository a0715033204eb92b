/*
 * Turns the stat data of a device that may not be opened into a phrase that says why.
 * permissionDetail first tests whether the group could read and write and the process lacks that
 * group; only then does it ask the user database, to tell a missing membership from one this
 * session has not picked up. Otherwise it reports the mode and both owners.
 */
#include "serial/permission_reason.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace modemcheck {
namespace {

std::string groupName(gid_t group) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->gr_name;
  // No entry, a failed lookup or one that needs more than 16384 bytes ends here, with the number
  // as the name.
  return std::to_string(group);
}

std::string userName(uid_t user) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(user);
}

// The groups this process has now.
bool inGroupNow(gid_t group) {
  // Tested on its own because getgroups may leave out the effective group.
  if (::getegid() == group) return true;
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = ::getgroups(count, groups.data());
  return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.end();
}

// The groups the user database gives the user: membership added since the login shows here
// before the session has it.
bool inGroupByDatabase(gid_t group) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // A short array makes this return -1 and set count to the size needed: with 70 groups the array
  // grows to 70 and the second call fills it.
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

std::string modeText(mode_t mode) {
  char text[8];
  // The mask drops the file type bits, so 020660 gives "660".
  std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777));
  return text;
}

}  // namespace

std::string permissionDetail(const struct stat& info) {
  const std::string group = groupName(info.st_gid);
  // Both bits are needed: under mode 0620 the group can only write, so membership would not
  // explain the refusal.
  const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (groupMayUse && !inGroupNow(info.st_gid)) {
    if (inGroupByDatabase(info.st_gid)) {
      return "owned by group " + group +
             ", which you were added to after this session began (log in again)";
    }
    return "owned by group " + group + ", which you are not in";
  }
  return "mode " + modeText(info.st_mode) + ", owned by user " + userName(info.st_uid) +
         " and group " + group + (inGroupNow(info.st_gid) ? ", which you are in" : "") +
         ", does not let you read and write it";
}

}  // namespace modemcheck
