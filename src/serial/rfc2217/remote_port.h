#pragma once

#include <memory>
#include <string_view>

#include "clock/clock.h"
#include "serial/rfc2217/rfc2217_line.h"

namespace modemcheck::rfc2217 {

// The line behind a port the user named as `rfc2217://HOST:PORT`, on a real TCP connection;
// null when `device` is not such an address (or not a well-formed one: the command line has
// refused those already).
std::unique_ptr<Rfc2217Line> remotePortLine(Clock& clock, std::string_view device);

}  // namespace modemcheck::rfc2217
