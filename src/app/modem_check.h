#pragma once

// app/: the check itself, the modem-check application. The shared state under its given names
// lives in ModemCheck; each step of the run is one source file. It sees the world only through
// the console face (console/screen.h, console/input_clock.h) and the serial port
// (serial/serial_port.h): no descriptors, no system headers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/check_record.h"
#include "app/port_choice.h"
#include "console/input_clock.h"
#include "console/screen.h"
#include "serial/serial_port.h"

namespace modemcheck {

// ResponseCode: 0 when no result was recognised, otherwise the result's place in ResultWords,
// counted from 1. The check tests three of them.
inline constexpr std::int16_t kResponseNone = 0;
inline constexpr std::int16_t kResponseOk = 1;
inline constexpr std::int16_t kResponseNoCarrier = 4;
inline constexpr std::int16_t kResponseError = 5;

// CharClass: what classifyChar found the last received character to be.
inline constexpr std::int16_t kCharIgnored = 0;   // dropped from the response text
inline constexpr std::int16_t kCharKept = -1;     // a space, digit or capital letter: kept
inline constexpr std::int16_t kCharLineEnd = 99;  // a carriage return: kept as a space

// The longest one response read may take, however the device chatters: every line end starts a
// new idle second, so a device sending empty lines would otherwise hold the read for ever. A
// modem's echo and result come well inside it even at 300 baud.
inline constexpr double kResponseReadLimit = 5.0;

// The check itself: probe COM1..COM4 at four speeds, show what answered, let the user pick a
// modem, then test its carrier detect and its DTR handling. The procedures take no arguments and
// work on the shared state below, which keeps the names the rest of the team knows them by.
class ModemCheck {
 public:
  // `portChoice` names the port to test; by default a person presses its digit.
  ModemCheck(Screen& screen, InputClock& console, SerialPort& serial,
             PortChoice& portChoice = keyedPortChoice())
      : screen_(screen), console_(console), serial_(serial), portChoice_(portChoice) {}

  // Runs the whole check. Returns at the normal end; the early ends (no modem, no port chosen)
  // and the end of input throw RunEnd.
  void runModemCheck();

  // The eleven result words and their numeric forms; the run's first step.
  void fillResultTables();
  // One source file each.
  void readModemResponse();
  void matchResponse();
  void classifyChar(int code);
  void probePort();
  void nextBaud();
  void showProbeTable();
  void collectModemPorts();
  void reportModems();
  void choosePort();
  void testCarrierDetect();
  void testDataTerminalReady();
  // After the tests, when AskIdentity is set: asks the modem who it is and shows the answers.
  void identifyModem();
  // Last, when TestLine is set: takes the line off hook for dial tone and shows the verdict.
  void testLine();

  // Shared state: zero or empty when the run begins.
  std::array<std::string, 11> ResultWords;
  std::array<std::string, 11> ResultDigits;
  std::array<std::array<std::int16_t, 5>, 5> OkTable{};
  std::array<std::int16_t, 10> BestBaud{};
  std::array<std::int16_t, 5> ModemPorts{};
  std::int16_t ModemPortCount = 0;
  std::int16_t CurrentPort = 0;
  std::int32_t CurrentBaud = 0;
  std::int16_t BaudIndex = 0;
  std::int16_t DataBits = 0;
  std::int16_t Parity = 0;
  std::int16_t Handshake = 0;
  std::string CommandText;
  std::string ResponseText;
  std::int16_t ResponseCode = 0;
  std::int16_t CharClass = 0;
  std::int16_t ChosenPort = 0;
  std::string ProbeMessage;
  bool AskIdentity = false;  // set before the run: identify the modem after the tests
  bool TestLine = false;     // set before the run: test the telephone line at the end
  // The line test took the line off hook and has not hung it up yet: whoever ends the run now
  // sends ATH0 before DTR drops.
  bool LineOffHook = false;
  // Set before an unattended run: the probe passes of a port that did not open take no time.
  // Everything on a port that opened keeps the interactive pace (that of a person who answers
  // each prompt at once), so the verdicts are the interactive run's.
  bool Unattended = false;
  // Set before the run, 1..255: the carrier test sets the modem's answer wait (S7) to this many
  // seconds and waits that long and five more for NO CARRIER; 0 leaves S7 and the 60 s as they are.
  std::int16_t AnswerWait = 0;
  // Set before a bounded run (--timeout, --check): the monotonic moment its bound ends. A modem
  // that refuses the answer wait has its wait for NO CARRIER cut so the rest of the run still
  // ends inside the bound, with time to spare.
  double RunBoundAt = kNoDeadline;

  // What each step found, for the reports written after the run.
  CheckRecord Record;

 private:
  static PortChoice& keyedPortChoice() {
    static KeyedPortChoice keyed;
    return keyed;
  }
  void printLine(std::string_view text = {}) { screen_.screenPrint(text, true); }
  void printPart(std::string_view text) { screen_.screenPrint(text, false); }
  void sendCommand(std::string_view letters);
  void takeWhatIsBuffered();
  IdentityAnswer readIdentityAnswer(const char* command);
  void dropEarlierAnswers();
  void askLine(std::string_view command);
  void dialForDialTone();

  Screen& screen_;
  InputClock& console_;
  SerialPort& serial_;
  PortChoice& portChoice_;
  // The line test reads its answers without showing each on the screen, and within a bound of
  // its own; the other steps leave both as they are.
  bool showResponses_ = true;
  std::optional<ClockDeadline> readBound_;
};

}  // namespace modemcheck
