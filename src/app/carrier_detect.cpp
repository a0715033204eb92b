#include <algorithm>
#include <cmath>

#include "app/answer_wait_budget.h"
#include "app/modem_check.h"
#include "console/model/number_text.h"
#include "console/model/text.h"

namespace modemcheck {

void ModemCheck::testCarrierDetect() {
  screen_.screenClear();
  printLine();
  printLine();
  printLine("Testing Carrier Detect");
  printLine();
  serial_.serialWatchCarrier(0);
  console_.settlePause();
  serial_.serialSetDtr(1);
  console_.settlePause();

  CommandText = joinText("ATQ0E0V1X1", charText(13));
  console_.settlePause();
  serial_.serialPutText(CommandText);
  console_.settlePause();
  readModemResponse();
  if (ResponseCode == kResponseError) {  // the modem refuses the result settings: no verdict
    Record.carrierTest = CarrierTestRecord{.stoppedByError = true, .responseCode = ResponseCode};
    return;
  }

  // With --answer-wait the modem is told how long to wait for a carrier, as a command of its own;
  // a modem that refuses it keeps its own S7 and the wait its 60 seconds.
  std::optional<int> answerWait;
  bool answerWaitRefused = false;
  double waitBound = 60.0;
  if (AnswerWait > 0) {
    answerWait = AnswerWait;
    console_.settlePause();
    sendCommand("ATS7=" + std::to_string(AnswerWait));
    console_.settlePause();
    readModemResponse();
    answerWaitRefused = ResponseCode == kResponseError;
    if (!answerWaitRefused) waitBound = AnswerWait + 5.0;
  }

  console_.settlePause();
  // A modem that refused the answer wait keeps its own, which may outlast the run's bound: the
  // wait is cut so that the rest of the run still ends inside it.
  bool waitCut = false;
  if (answerWaitRefused && RunBoundAt < kNoDeadline) {
    const double fits =
        carrierWaitWithin(RunBoundAt - console_.monotonicSeconds(), AskIdentity, TestLine);
    if (fits < waitBound) {
      waitBound = std::max(0.0, std::floor(fits));
      waitCut = true;
    }
  }
  sendCommand("ATA");
  ResponseCode = kResponseNone;
  // With no caller on the line the modem gives up on its own and says NO CARRIER.
  ClockDeadline giveUp = console_.deadlineAfter(waitBound);
  while (ResponseCode != kResponseNoCarrier && !console_.clockReached(giveUp)) readModemResponse();

  const std::int16_t ended = ResponseCode;
  printLine();
  if (ended == kResponseNoCarrier) {
    printLine("Carrier Detect Test Successful !");
  } else if (waitCut) {
    printLine("Carrier Detect Test NOT RUN: ATS7 refused, the wait cut to" +
              numberText(static_cast<int>(waitBound)) + " s");
  } else {
    printLine("Carrier Detect Test FAILED !!!!!");
  }

  serial_.serialWatchCarrier(1);
  int carrierLost = serial_.serialCarrierLost();
  printLine();
  printLine(carrierLost != 0 ? "CARRIERLOST Routine shows NO CARRIER"
                             : "CARRIERLOST Routine shows CARRIER PRESENT");
  serial_.serialWatchCarrier(0);
  console_.settlePause();
  CarrierTestRecord verdict{.responseCode = ended,
                            .carrierLost = carrierLost != 0,
                            .successful = ended == kResponseNoCarrier,
                            .answerWait = answerWait,
                            .answerWaitRefused = answerWaitRefused,
                            .waitBound = waitBound,
                            .waitCut = waitCut};

  sendCommand("ATH0");
  console_.settlePause();
  readModemResponse();
  console_.settlePause();

  sendCommand("AT &F");
  console_.settlePause();
  readModemResponse();
  console_.settlePause();

  serial_.serialSetDtr(0);
  ClockDeadline settled = console_.deadlineAfter(10.0);
  while (!console_.clockReached(settled)) console_.sleepUntilReached(settled);
  Record.carrierTest = verdict;
}

}  // namespace modemcheck
