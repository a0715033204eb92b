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

void ModemCheck::cutInPauseAtOpen() {
  // The pause that ended the pass before, in an unattended run cut in once the next port is open:
  // the pauses that follow the open then last as long as with the interactive pace.
  if (QuickProbe && serial_.lastOpenSucceeded()) console_.cutInPause();
}

void ModemCheck::probePort() {
  do {
    nextBaud();
    ProbeMessage = "Initialize MODEM on COM" + numberText(CurrentPort) + ": at " +
                   numberText(CurrentBaud) + " Baud";
    printLine(ProbeMessage);
    serial_.serialOpen(CurrentPort, DataBits, Parity, CurrentBaud, Handshake);
    const bool opened = serial_.lastOpenSucceeded();
    // Nothing can answer on a port that did not open: an unattended run does not wait for it.
    const bool waits = opened || !QuickProbe;
    cutInPauseAtOpen();
    serial_.serialWatchCarrier(0);
    if (waits) console_.settlePause();
    serial_.serialSetDtr(1);
    if (waits) console_.settlePause();
    ResponseText.clear();
    ResponseCode = kResponseNone;
    serial_.serialPutText(CommandText);
    if (waits) readModemResponse();
    const bool answered = ResponseCode != kResponseNone && ResponseCode != kResponseError;
    // A port with a modem stays ours until the run ends (between the probe and the tests most of
    // all); the device itself is closed as before.
    if (answered) serial_.serialKeepForRun();
    serial_.serialSetDtr(0);
    // The pause after DTR drops is the last of the pass: an unattended run ends the pass as soon
    // as the result is in, and the next open cuts that pause in instead.
    if (!QuickProbe) console_.settlePause();
    serial_.serialClose();
    printLine();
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
