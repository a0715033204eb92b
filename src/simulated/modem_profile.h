#pragma once

#include <map>
#include <set>
#include <string>

namespace modemcheck {

// How a modem treats the command lines it hears: the healthy device, or one of the faulty ones a
// user may really find on a port.
enum class ModemBehaviour {
  Normal,
  AnswersError,   // every command line gets ERROR, nothing is carried out
  Silent,         // no echo, no result, no reaction to DTR
  RingOnly,       // every command line gets RING instead of its result, nothing is carried out
  NoCarrierOnly,  // every command line gets NO CARRIER instead of its result, nothing carried out
};

// What dropping DTR does to a modem that is answering.
enum class DtrReaction {
  FollowsSetting,  // as &D says; &D2 after reset: abandon the call, back to commands with OK
  Ignored,         // as if &D0 were fixed, whatever &D is set to
  NoCarrier,       // abandons the call, but reports NO CARRIER instead of OK
};

// A second result a modem sends on its own some time after each OK: a line that rings while it
// answers, a firmware that reports an error of its own after the result.
enum class AfterOk { Nothing, Ring, Error };

// What the telephone line behind the modem does when the modem takes it off hook.
enum class TelephoneLine {
  DialTone,  // a working line: dial tone a moment after going off hook
  Dead,      // unplugged, moved or cut off: silence
  Busy,      // in use elsewhere: the busy tone
};

// When the bytes the modem sends become readable on the computer's side.
enum class Delivery {
  Paced,       // each at its moment on the line: 10 bits a byte at the line speed
  OneAtATime,  // each at least `oneAtATimeGap` after the one before
  WholeReply,  // a whole reply, echo included, at the moment its last byte arrives
};

// One modem, as it comes out of the box. Everything a reset (Z, &F) restores comes from here.
struct ModemProfile {
  std::set<long> answersAt{300, 1200, 2400, 9600};  // line speeds it understands
  bool echo = true;                                 // E1 after reset
  bool verbal = true;                               // V1 after reset; false: numeric results
  int carrierWaitSeconds = 50;                      // S7 after reset
  ModemBehaviour behaviour = ModemBehaviour::Normal;
  DtrReaction dtrReaction = DtrReaction::FollowsSetting;
  bool carrierForcedOn = false;  // DCD wired active whatever &C says
  Delivery delivery = Delivery::Paced;
  bool present = true;  // false: the port cannot be opened at all
  long initialBaud = 9600;
  double processingDelay = 0.005;  // from the end of a command line to the start of its reply
  double oneAtATimeGap = 0.020;
  std::string identification = "14400 DATA/FAX MODEM";  // the I0 line
  // What I1..I7 answer, by number; a number not here gets ERROR. A text may hold several lines
  // ended by "\n".
  std::map<int, std::string> information;
  // The identification commands of V.250 (+GMI maker, +GMM model, +GMR revision) and the fax
  // classes +FCLASS=? lists; empty: the modem lacks the command and says ERROR.
  std::string manufacturer;
  std::string model;
  std::string revision;
  std::string faxClasses;
  // Line speeds at which it mistakes every command line and answers ERROR.
  std::set<long> errorAt;
  // A caller rings the line: RING every this many seconds from power-up while the modem is on
  // hook in command state; 0: nobody calls.
  double ringEvery = 0.0;
  AfterOk afterOk = AfterOk::Nothing;
  double afterOkDelay = 0.35;  // from the OK's result to the start of the second one
  // False: it waits for a carrier for ever after ATA, whatever S7 says, never saying NO CARRIER.
  bool givesUpAnswering = true;

  TelephoneLine line = TelephoneLine::DialTone;
  // false: a modem that cannot hear dial tone or busy; it refuses the result sets that report
  // them (X2..X4) and dials blind.
  bool hearsLineTones = true;
  // A modem that waits this long for dial tone whatever S6 says; 0: it keeps to S6.
  int ownDialToneWait = 0;
  // Commands an older or cut-down modem does not have ("X", "&C"): a line with one gets ERROR.
  std::set<std::string> unsupported;
};

}  // namespace modemcheck
