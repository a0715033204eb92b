/*
 * Starts the modem answering with DTR up, drops DTR and takes an OK as the sign that the modem
 * follows the line. It works on the port that reportModems left open.
 */
#include "app/modem_check.h"

namespace modemcheck {

void ModemCheck::testDataTerminalReady() {
  printLine();
  printLine();
  printLine();
  printLine();
  printLine("Testing Data Terminal Ready");
  printLine();
  serial_.serialSetDtr(1);
  console_.settlePause();

  sendCommand("ATA");
  console_.settlePause();
  // A modem that follows DTR abandons the answer as DTR drops and says OK.
  serial_.serialSetDtr(0);
  console_.settlePause();
  readModemResponse();
  bool followsDtr = ResponseCode == kResponseOk;
  // Taken now, because the read after ATH0 overwrites ResponseCode.
  const DtrTestRecord verdict{ResponseCode, followsDtr};

  serial_.serialSetDtr(1);
  console_.settlePause();
  sendCommand("ATH0");
  console_.settlePause();
  readModemResponse();
  serial_.serialSetDtr(0);

  printLine();
  printLine(followsDtr ? "Modem follows TRUE STATE of DTR"
                       : "Modem may not follow TRUE STATE of DTR");
  printLine();
  Record.dtrTest = verdict;
}

}  // namespace modemcheck
