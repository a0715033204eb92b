#include "console/fatal_report.h"

#include <cstdio>
#include <string>

#include "console/terminal/write_all.h"

namespace modemcheck {

void reportFatalError(const FatalError& error, InputClock& console, int outFd, bool awaitKey) {
  char number[4];
  std::snprintf(number, sizeof number, "%02d", (error.code % 100 + 100) % 100);
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", (error.address >> 16) & 0xFFFFu,
                error.address & 0xFFFFu);
  writeAll(outFd, std::string("\r\nError ") + number + " occurred" + " in " + "module " +
                      "TELVORAN" + " at address " + address + "\r\n");
  if (!awaitKey) return;
  writeAll(outFd, "\r\nHit any key to return to system");
  // A key already on its way when the error struck must not answer the question unseen.
  console.pauseFor(0.5);
  console.discardPendingKeys();
  console.waitForKey();
  console.discardPendingKeys();
  writeAll(outFd, "\r\n");
}

}  // namespace modemcheck
