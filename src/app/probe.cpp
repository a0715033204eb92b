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

void ModemCheck::takeWhatIsBuffered() {
  // What the port before left in the receive buffer is taken as the interactive run's read
  // would take it, so the next port that opens sees what it would see; a port that did not
  // open never answers with it.
  while (serial_.serialHasData() != 0) serial_.serialGetByte();
}

void ModemCheck::probePort() {
  // The four passes of a port take its lock file once, at the first, and give it up after the
  // last; each open still checks the device it gets and asks for exclusive use.
  serial_.serialHoldPort(CurrentPort, 1);
  do {
    nextBaud();
    ProbeMessage = "Initialize MODEM on COM" + numberText(CurrentPort) + ": at " +
                   numberText(CurrentBaud) + " Baud";
    printLine(ProbeMessage);
    // The lines of the attempt before go out with this one: nothing happens between them.
    screen_.releaseOutput();
    serial_.serialOpen(CurrentPort, DataBits, Parity, CurrentBaud, Handshake);
    const bool opened = serial_.lastOpenSucceeded();
    // Nothing can answer on a port that did not open: an unattended run skips that pass's
    // waits. Every pass on a port that opened keeps the interactive pace, so it reads what the
    // interactive run reads.
    const bool skipped = Unattended && !opened;
    serial_.serialWatchCarrier(0);
    if (!skipped) console_.settlePause();
    serial_.serialSetDtr(1);
    if (!skipped) console_.settlePause();
    ResponseText.clear();
    ResponseCode = kResponseNone;
    serial_.serialPutText(CommandText);
    if (skipped) {
      takeWhatIsBuffered();
    } else {
      readModemResponse();
    }
    const bool answered = ResponseCode != kResponseNone && ResponseCode != kResponseError;
    // A port with a modem stays ours until the run ends (between the probe and the tests most of
    // all); the device itself is closed as before.
    if (answered) serial_.serialKeepForRun();
    serial_.serialSetDtr(0);
    // The last pause of a skipped pass starts its interval without waiting, as the interactive
    // one does once the idle second has outlasted the interval before it: the next port's first
    // pause then waits as long as it would interactively.
    if (skipped) {
      console_.cutInPause();
    } else {
      console_.settlePause();
    }
    serial_.serialClose();
    // The attempt's lines go out together, as they are printed at one moment, and with the next
    // pass's first line.
    screen_.holdOutput();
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
  screen_.releaseOutput();
  serial_.serialHoldPort(CurrentPort, 0);
}

}  // namespace modemcheck
