#include "app/modem_check.h"
#include "console/model/number_text.h"
#include "console/model/text.h"

namespace modemcheck {

void ModemCheck::nextBaud() {
  switch (CurrentBaud) {
    case 0:
      CurrentBaud = 300;
      BaudIndex = 1;
      break;
    case 300:
      CurrentBaud = 1200;
      BaudIndex = 2;
      break;
    case 1200:
      CurrentBaud = 2400;
      BaudIndex = 3;
      break;
    case 2400:
      CurrentBaud = 9600;
      BaudIndex = 4;
      break;
  }
}

void ModemCheck::probePort() {
  do {
    nextBaud();
    ProbeMessage = "Initialize MODEM on COM" + numberText(CurrentPort) + ": at " +
                   numberText(CurrentBaud) + " Baud";
    printLine(ProbeMessage);
    serial_.serialOpen(CurrentPort, DataBits, Parity, CurrentBaud, Handshake);
    const bool opened = serial_.lastOpenSucceeded();
    serial_.serialWatchCarrier(0);
    console_.settlePause();
    serial_.serialSetDtr(1);
    console_.settlePause();
    ResponseText.clear();
    ResponseCode = kResponseNone;
    serial_.serialPutText(CommandText);
    readModemResponse();
    serial_.serialSetDtr(0);
    console_.settlePause();
    serial_.serialClose();
    printLine();
    bool answered = ResponseCode != kResponseNone && ResponseCode != kResponseError;
    printPart("Attempt to ");
    printPart(ProbeMessage);
    printPart(answered ? " SUCCEEDED !!" : " FAILED !!");
    printLine(charText(13));
    OkTable[static_cast<std::size_t>(CurrentPort)][static_cast<std::size_t>(BaudIndex)] =
        answered ? 1 : 0;
    Record.probes[static_cast<std::size_t>(CurrentPort)][static_cast<std::size_t>(BaudIndex)] =
        ProbeAttempt{opened, ResponseText, ResponseCode};
    printLine();
    printLine();
  } while (CurrentBaud < 9600);
}

}  // namespace modemcheck
