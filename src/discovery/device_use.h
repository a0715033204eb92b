#pragma once

#include <string>

namespace modemcheck {

// What the system tells about another program's use of the device, in words ("in use by pid
// 4242 (pppd)"), found without opening it; empty when nothing is known to stand in the way.
std::string deviceUse(const std::string& devicePath);

}  // namespace modemcheck
