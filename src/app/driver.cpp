/*
 * Drives the whole check in a fixed order, the steps passing results through ModemCheck's shared
 * members. The result tables come first because matchResponse searches them during the probes.
 */
#include "app/modem_check.h"
#include "console/model/text.h"

namespace modemcheck {
namespace {

// Order matters: matchResponse returns the place plus one, so ERROR at index 4 gives
// kResponseError, 5.
constexpr std::array<const char*, 11> kResultWords{
    "OK",          "CONNECT", "RING",      "NO CARRIER", "ERROR",       "CONNECT 1200",
    "NO DIALTONE", "BUSY",    "NO ANSWER", "RESERVED",   "CONNECT 2400"};

}  // namespace

void ModemCheck::fillResultTables() {
  for (std::size_t index = 0; index < kResultWords.size(); ++index) {
    ResultWords[index] = kResultWords[index];
    ResultDigits[index] = std::to_string(index);
  }
}

void ModemCheck::runModemCheck() {
  fillResultTables();
  screen_.screenClear();
  DataBits = 8;
  Parity = 0;
  Handshake = 0;
  CommandText = joinText("AT", charText(13));
  ModemPortCount = 0;
  Record.probeStarted = console_.monotonicSeconds();
  for (std::int16_t port = 1; port <= 4; ++port) {
    CurrentPort = port;
    // Zero makes nextBaud start at 300; left at 9600, the next port would get a single pass at
    // 9600.
    CurrentBaud = 0;
    probePort();
  }
  Record.probeEnded = console_.monotonicSeconds();
  showProbeTable();
  collectModemPorts();
  reportModems();
  testCarrierDetect();
  testDataTerminalReady();
  if (AskIdentity) identifyModem();
  if (TestLine) testLine();
  // DTR goes down before the port is let go, so the modem hangs up whatever state it is in.
  serial_.serialSetDtr(0);
  serial_.serialClose();
}

// Only sends; the caller reads the answer.
void ModemCheck::sendCommand(std::string_view letters) {
  CommandText = joinText(letters, charText(13));
  serial_.serialPutText(CommandText);
}

}  // namespace modemcheck
