#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace modemcheck {

// Who the chosen modem says it is, asked after the DTR test. Plain data for the reports.

// The commands asked, in this order: the I pages, then V.250's maker, model and revision, then
// the fax classes.
inline constexpr const char* kIdentityCommands[] = {"ATI0",   "ATI1",   "ATI2",   "ATI3",
                                                    "ATI4",   "ATI5",   "ATI6",   "ATI7",
                                                    "AT+GMI", "AT+GMM", "AT+GMR", "AT+FCLASS=?"};

// Bounds on what one command may bring back: a modem reading out a page of settings stays well
// inside them; a device that never stops does not hold the run.
inline constexpr std::size_t kIdentityLineLimit = 120;   // characters kept of one line
inline constexpr std::size_t kIdentityLinesKept = 8;     // lines kept of one answer
inline constexpr std::size_t kIdentityByteLimit = 4096;  // bytes read for one command
inline constexpr double kIdentityReadLimit = 5.0;        // seconds for one command

struct IdentityAnswer {
  enum class Result {
    ok,       // the information lines, then OK
    error,    // ERROR: the modem lacks the command
    noFinal,  // no OK or ERROR within an idle second (the lines that came are kept)
    flooded,  // the device sent on past the bounds: asking stopped here
  };
  std::string command;  // "ATI3", "AT+GMM"
  // The information lines, printable ASCII only, each at most kIdentityLineLimit characters;
  // the echo, empty lines and the final result are left out.
  std::vector<std::string> lines;
  Result result = Result::noFinal;
};

struct IdentificationRecord {
  std::vector<IdentityAnswer> answers;  // one per command asked, in order
};

}  // namespace modemcheck
