/*
 * Turns the probe results into a table on the screen, a list of usable ports and the port that the
 * tests will use. Control hands over through shared members: drawing the table reads OkTable and
 * fills BestBaud, collecting reads BestBaud and fills ModemPorts, and reporting reads both before
 * it opens the port picked. The table must therefore be shown before the ports are collected, and
 * collected before they are reported.
 */
#include <cmath>

#include "app/modem_check.h"
#include "console/model/number_text.h"
#include "console/model/text.h"
#include "process/run_end.h"

namespace modemcheck {
namespace {

// Indexed by the baud column of OkTable, 1 to 4; entry 0 stands for no speed, which is how a zero
// in BestBaud is read.
constexpr std::array<std::int16_t, 5> kSpeeds{0, 300, 1200, 2400, 9600};

struct Placed {
  int row;
  int column;
  const char* text;
};

constexpr std::array<Placed, 8> kTableLabels{{{8, 15, "300 BAUD"},
                                              {8, 30, "1200 BAUD"},
                                              {8, 45, "2400 BAUD"},
                                              {8, 60, "9600 BAUD"},
                                              {11, 5, "COM1:"},
                                              {13, 5, "COM2:"},
                                              {15, 5, "COM3:"},
                                              {17, 5, "COM4:"}}};

}  // namespace

void ModemCheck::showProbeTable() {
  screen_.screenClear();
  screen_.screenLocate(4, 15, 0);
  printLine("An Ok marks a useable PORT/MODEM at a given BAUD");
  for (const Placed& label : kTableLabels) {
    screen_.screenLocate(label.row, label.column);
    printLine(label.text);
  }
  for (int port = 1; port <= 4; ++port) {
    for (int baud = 1; baud <= 4; ++baud) {
      // Places the mark under its heading and beside its port: port 2 at baud 3 gives row 13,
      // column 48, on the COM2 row and three columns right of where "2400 BAUD" starts.
      screen_.screenLocate(2 * port + 9, 15 * baud + 3);
      if (OkTable[static_cast<std::size_t>(port)][static_cast<std::size_t>(baud)] != 0) {
        printPart("Ok");
        // Bauds run upwards, so a later Ok overwrites an earlier one and the fastest stays: Ok at
        // 1200 and 9600 leaves 9600. This loop does more than draw; without it no port would be
        // collected.
        BestBaud[static_cast<std::size_t>(port)] = kSpeeds[static_cast<std::size_t>(baud)];
      }
    }
  }
  screen_.screenLocate(20, 30);
  printLine("Press Any Key to Continue");
  console_.waitForKey();
}

void ModemCheck::collectModemPorts() {
  ModemPortCount = 0;
  for (std::int16_t port = 1; port <= 4; ++port) {
    if (BestBaud[static_cast<std::size_t>(port)] != 0) {
      ++ModemPortCount;
      // Filled from index 1 in ascending port order, so modems on COM2 and COM4 give a count of 2
      // with entries 2 and 4.
      ModemPorts[static_cast<std::size_t>(ModemPortCount)] = port;
    }
  }
}

void ModemCheck::reportModems() {
  screen_.screenClear();
  printLine();
  printLine();
  printLine();
  Record.modemsListed = true;
  if (ModemPortCount == 0) {
    printLine();
    printLine("No MODEM found that responds to HAYES AT commands");
    printLine();
    printLine();
    printLine("Press any key to exit program");
    printLine();
    console_.waitForKey();
    // Leaves by exception, so nothing below runs without a modem and no port is opened.
    throw RunEnd{0};
  }
  for (int i = 1; i <= ModemPortCount; ++i) {
    std::int16_t port = ModemPorts[static_cast<std::size_t>(i)];
    printLine();
    printPart("There is a MODEM on COM");
    printPart(numberText(port));
    printPart(":");
    printPart(" responding properly at ");
    printPart(numberText(BestBaud[static_cast<std::size_t>(port)]));
    printLine(" Baud");
    printLine();
  }
  choosePort();
  Record.portChosen = true;
  // Port 0 means none was chosen; the run ends here, before the serial port is touched.
  if (ChosenPort == 0) throw RunEnd{0};
  serial_.serialOpen(CurrentPort, DataBits, Parity, CurrentBaud, Handshake);
  // The outcome is only recorded here; the steps below run whether or not the open succeeded.
  Record.chosenPortOpened = serial_.lastOpenSucceeded();
  serial_.serialWatchCarrier(0);
  console_.settlePause();
  serial_.serialSetDtr(1);
  console_.settlePause();
}

void ModemCheck::choosePort() {
  printLine();
  printLine();
  printLine("Choose the port number you wish to test from above list!");
  std::string key = portChoice_.portKey(BestBaud, console_);
  long value = std::lround(textValue(key));
  // A key text holds at most one digit; anything else cannot name a port.
  ChosenPort = static_cast<std::int16_t>(value >= 0 && value <= 9 ? value : 0);
  // Relies on the speed stored while the table was drawn, so the port is opened at the fastest
  // speed that was marked Ok.
  CurrentBaud = BestBaud[static_cast<std::size_t>(ChosenPort)];
  CurrentPort = ChosenPort;
}

}  // namespace modemcheck
