#pragma once

#include <sys/stat.h>

#include <string>

namespace modemcheck {

// Why this user may not open the device `info` describes, as the phrase after "permission
// denied: ", naming the device's group and whether the user is in it: "owned by group dialout,
// which you are not in".
std::string permissionDetail(const struct stat& info);

}  // namespace modemcheck
