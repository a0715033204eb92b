#pragma once

#include <array>
#include <string>

namespace modemcheck::bench {

// Probes the four `devices` (pseudo-terminals nobody answers on) at the four speeds as the
// reference pass does, writing the screen's lines to `output` and its lock files in
// `lockDirectory`; false when a step that must succeed failed.
bool runReferenceProbe(const std::array<std::string, 4>& devices, const std::string& lockDirectory,
                       int output);

}  // namespace modemcheck::bench
