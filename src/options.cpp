/*
 * Turns the command line into an Options value or one line of error text, and holds the help and
 * version texts. parseOptions lets getopt_long split the words, checks each value as it arrives,
 * and after the loop applies the rules that span several options. Their order matters: --check
 * first turns on batch mode, which later tests look at. The first problem found ends the parse.
 * Words quoted from argv go through shownText before they enter an error.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <variant>

#include "serial/rfc2217/remote_address.h"

namespace modemcheck {

// Keeps printable ASCII and writes each other byte as \x and two hex digits: an ESC (27) becomes
// \x1B, and a two-byte UTF-8 letter becomes two such groups. A backslash passes unchanged, so the
// result is for reading and cannot be decoded back with certainty.
std::string shownText(std::string_view text) {
  std::string shown;
  // The unsigned type matters: as a negative char, byte 0xE9 would be formatted as FFFFFFE9 and be
  // cut to \xFF by the buffer below.
  for (unsigned char c : text) {
    if (c >= 32 && c <= 126) {
      shown.push_back(static_cast<char>(c));
    } else {
      // A backslash, an x, two digits and the closing null make exactly five.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

// Gives the options with an empty error text, or nullopt with the reason. It works through
// getopt's global variables, so two threads must not parse at the same time.
ParseResult parseOptions(int argc, char** argv) {
  // getopt_long returns these codes, and also ':' (58) and '?' (63) for errors, so the values must
  // stay clear of those. Order counts too: kCom1..kCom4 must be consecutive for the port
  // arithmetic, and kSimulate..kBatch must hold only options without a value, because the default
  // case tests that range.
  enum {
    kCom1 = 1,
    kCom2,
    kCom3,
    kCom4,
    kPort,
    kReport,
    kSimulate,
    kHelp,
    kVersion,
    kBatch,
    kList,
    kPorts,
    kVerbose,
    kCheck,
    kIdentify,
    kLog,
    kReplay,
    kTimeout,
    kAnswerWait,
    kMetrics
  };
  // getopt_long also accepts unambiguous abbreviations, so a new name here can make a shortened
  // one ambiguous. An exact match wins: --port is not confused with --ports. The all-null row ends
  // the table.
  static const option kLongOptions[] = {{"com1", required_argument, nullptr, kCom1},
                                        {"com2", required_argument, nullptr, kCom2},
                                        {"com3", required_argument, nullptr, kCom3},
                                        {"com4", required_argument, nullptr, kCom4},
                                        {"simulate", no_argument, nullptr, kSimulate},
                                        {"help", no_argument, nullptr, kHelp},
                                        {"version", no_argument, nullptr, kVersion},
                                        {"batch", no_argument, nullptr, kBatch},
                                        {"check", no_argument, nullptr, kCheck},
                                        {"port", required_argument, nullptr, kPort},
                                        {"list", optional_argument, nullptr, kList},
                                        {"ports", required_argument, nullptr, kPorts},
                                        {"report", required_argument, nullptr, kReport},
                                        {"verbose", no_argument, nullptr, kVerbose},
                                        {"identify", no_argument, nullptr, kIdentify},
                                        {"log", required_argument, nullptr, kLog},
                                        {"replay", required_argument, nullptr, kReplay},
                                        {"timeout", required_argument, nullptr, kTimeout},
                                        {"answer-wait", required_argument, nullptr, kAnswerWait},
                                        {"metrics", required_argument, nullptr, kMetrics},
                                        {nullptr, 0, nullptr, 0}};

  Options options;
  // Holds codes, not spellings, so --verb and --verbose count as the same option.
  std::set<int> seen;
  opterr = 0;  // the one-line error below is ours
  // getopt's position is global; this starts at the first word after the program name even if an
  // earlier parse moved it.
  optind = 1;
  for (;;) {
    // Taken before the call, which moves optind past the option and any separate value.
    int previous = optind;
    // There are no short options; the leading colon makes a missing value come back as ':' rather
    // than '?', so it can get a message of its own.
    int chosen = getopt_long(argc, argv, ":", kLongOptions, nullptr);
    if (chosen == -1) break;
    std::string given = shownText(previous < argc ? argv[previous] : "");
    switch (chosen) {
      case kCom1:
      case kCom2:
      case kCom3:
      case kCom4:
        if (optarg == nullptr || *optarg == '\0') {
          return {std::nullopt, "option '" + given + "' needs a device path"};
        }
        // The address is parsed only to report a bad one now; what is stored below is the text
        // itself, like a device path.
        if (rfc2217::isRemoteAddress(optarg)) {
          auto address = rfc2217::parseRemoteAddress(optarg);
          if (auto* why = std::get_if<std::string>(&address))
            return {std::nullopt, "option '" + given.substr(0, given.find('=')) +
                                      "': not a usable address: " + *why};
        }
        // The case labels keep the number in 1..4, so the dereference is valid: kCom3 gives 3 - 1
        // + 1 = 3. `named` tells a chosen device from a default, which the rule after the loop
        // needs.
        options.devices[*ComPort::fromNumber(chosen - kCom1 + 1)] = optarg;
        options.named[*ComPort::fromNumber(chosen - kCom1 + 1)] = true;
        break;
      case kSimulate:
        options.simulate = true;
        break;
      case kVerbose:
        options.verbose = true;
        break;
      case kHelp:
        // Recorded, not acted on: the rest of the line is still checked, so --help beside an
        // unknown option is an error.
        options.help = true;
        break;
      case kVersion:
        options.version = true;
        break;
      case kBatch:
        options.batch = true;
        break;
      case kCheck:
        options.check = true;
        break;
      case kPort:
        // One character from 1 to 4 and then the end: 12 and 02 are refused. The tests run left to
        // right, so an empty value stops at its first character and optarg[1] is not read.
        if (optarg == nullptr || optarg[0] < '1' || optarg[0] > '4' || optarg[1] != '\0') {
          return {std::nullopt, "option '--port' needs a port number 1..4"};
        }
        options.port = optarg[0] - '0';
        break;
      case kList:
        // An optional value counts only when joined by an equals sign: with "--list json" optarg
        // is null, and json is refused later as an unexpected argument.
        if (optarg != nullptr && std::string_view(optarg) != "json")
          return {std::nullopt, "option '--list' takes only 'json'"};
        options.listDevices = true;
        // Past the test above, a value can only be json.
        options.listJson = optarg != nullptr;
        break;
      case kIdentify:
        options.identify = true;
        break;
      case kPorts:
        if (std::string_view(optarg) != "auto")
          return {std::nullopt, "option '--ports' takes only 'auto'"};
        options.autoPorts = true;
        break;
      case kReport:
        if (optarg == nullptr || *optarg == '\0') {
          return {std::nullopt, "option '--report' needs a file name (- for standard output)"};
        }
        options.report = optarg;
        break;
      case kLog:
      case kReplay:
        if (optarg == nullptr || *optarg == '\0') {
          return {std::nullopt, "option '" + given + "' needs a file name"};
        }
        (chosen == kLog ? options.logPath : options.replayPath) = optarg;
        break;
      case kTimeout: {
        char* end = nullptr;
        const double seconds = std::strtod(optarg, &end);
        // Written as a negated range so that "nan", which strtod accepts, is refused: its
        // comparisons are all false. Fractions such as 1.5 pass; 10s fails because `end` stops at
        // the s.
        if (*optarg == '\0' || *end != '\0' || !(seconds >= 1 && seconds <= 86400))
          return {std::nullopt, "option '--timeout' needs seconds from 1 to 86400"};
        options.timeout = seconds;
        break;
      }
      case kAnswerWait: {
        char* end = nullptr;
        const long seconds = std::strtol(optarg, &end, 10);
        // strtol would skip blanks and take a sign, so the first character must be a digit: +5 is
        // refused. A number too large for long comes back as LONG_MAX and fails the upper bound,
        // and that bound also keeps the cast to int exact.
        if (*optarg < '0' || *optarg > '9' || *end != '\0' || seconds < 1 || seconds > 255)
          return {std::nullopt, "option '--answer-wait' needs whole seconds from 1 to 255"};
        options.answerWait = static_cast<int>(seconds);
        break;
      }
      case kMetrics:
        if (*optarg == '\0') return {std::nullopt, "option '--metrics' needs a file name"};
        options.metricsPath = optarg;
        break;
      case ':':
        // optopt holds the code of the option whose value is missing, which happens when it is the
        // last word. An option that requires a value needs its own test here; whatever falls
        // through is taken for one of --com1..--com4.
        if (optopt == kTimeout)
          return {std::nullopt, "option '--timeout' needs seconds from 1 to 86400"};
        if (optopt == kAnswerWait)
          return {std::nullopt, "option '--answer-wait' needs whole seconds from 1 to 255"};
        if (optopt == kMetrics) return {std::nullopt, "option '--metrics' needs a file name"};
        if (optopt == kPort) return {std::nullopt, "option '--port' needs a port number 1..4"};
        if (optopt == kPorts) return {std::nullopt, "option '" + given + "' needs 'auto'"};
        if (optopt == kReport) {
          return {std::nullopt, "option '--report' needs a file name (- for standard output)"};
        }
        if (optopt == kLog || optopt == kReplay) {
          return {std::nullopt, "option '" + given + "' needs a file name"};
        }
        return {std::nullopt, "option '" + given + "' needs a device path"};
      default:
        // getopt_long names the long option in optopt when it was given a value it takes none of.
        if ((optopt >= kSimulate && optopt <= kBatch) || optopt == kVerbose || optopt == kCheck ||
            optopt == kIdentify) {
          // For --batch=yes only --batch is quoted. Without an equals sign find() gives npos, and
          // substr() keeps the whole word.
          return {std::nullopt, "option '" + given.substr(0, given.find('=')) + "' takes no value"};
        }
        return {std::nullopt, "unknown option '" + given + "'"};
    }
    // The last of two would win unseen, and the first may be the one the user meant.
    if (!seen.insert(chosen).second) {
      // The second value has been stored by now, but the options are dropped together with the
      // error.
      return {std::nullopt, "option '" + given.substr(0, given.find('=')) + "' given twice"};
    }
  }
  // getopt_long moves words that are not options to the end, so optind now points at the first of
  // them.
  if (optind < argc) return {std::nullopt, "unexpected argument '" + shownText(argv[optind]) + "'"};
  // Must come before the tests for --port and --timeout, so that --check --port=2 passes without
  // --batch.
  if (options.check) options.batch = true;
  if (options.port && !options.batch) {
    return {std::nullopt, "option '--port' needs --batch or --check"};
  }
  // A person at the keyboard ends the run; only an unattended one needs a bound.
  if (options.timeout && !options.batch) {
    return {std::nullopt, "option '--timeout' needs --batch or --check"};
  }
  // Fills in only a missing bound: --check --timeout=20 keeps its 20.
  if (options.check && !options.timeout) options.timeout = kCheckTimeout;
  if (options.check && options.report == "-") {
    return {std::nullopt, "--check and --report=- both write to standard output"};
  }
  // Naming a port is choosing the ports: the defaults behind the others may be anything (a UPS,
  // a GPS, a console cable) and must not get our AT. --ports=auto fills them on purpose.
  if (!options.autoPorts &&
      std::find(options.named.begin(), options.named.end(), true) != options.named.end()) {
    // With --com2=/dev/ttyACM0 alone, COM1, COM3 and COM4 end with empty paths. Under --ports=auto
    // this step is skipped and `devices` keeps its defaults, so only `named` tells which ones the
    // user gave.
    for (ComPort port : allComPorts()) {
      if (!options.named[port]) options.devices[port].clear();
    }
  }
  // A replay plays the recorded ports; the port mapping is accepted and left unused.
  if (!options.replayPath.empty() && options.simulate) {
    return {std::nullopt, "options '--replay' and '--simulate' cannot be combined"};
  }
  return {options, {}};
}

// The ranges and the default timeout are plain text here: a change to the checks in parseOptions
// or to kCheckTimeout has to be repeated by hand.
std::string usageText(const char* program) {
  return std::string("Usage: ") + program + " [OPTION]...\n" +
         "Find a Hayes-compatible modem on COM1..COM4, show at which of 300, 1200, 2400 and\n"
         "9600 baud each port answers AT, then test the chosen modem's carrier detect and DTR.\n"
         "\n"
         "  --com1=DEVICE   use DEVICE as COM1 (default /dev/ttyS0)\n"
         "  --com2=DEVICE   use DEVICE as COM2 (default /dev/ttyS1)\n"
         "  --com3=DEVICE   use DEVICE as COM3 (default /dev/ttyS2)\n"
         "  --com4=DEVICE   use DEVICE as COM4 (default /dev/ttyS3)\n"
         "                  USB modems appear as /dev/ttyACM* or /dev/ttyUSB*\n"
         "                  naming any port (--com1 .. --com4) leaves the ports not named unused,\n"
         "                  unless --ports=auto fills them\n"
         "  --comN=rfc2217://HOST:PORT\n"
         "                  use the serial port a network server (such as ser2net) offers on\n"
         "                  HOST:PORT with Telnet COM-PORT-OPTION (RFC 2217); HOST is a name,\n"
         "                  an IPv4 address or an IPv6 address in brackets\n"
         "  --simulate      run against a built-in simulated modem on COM2; no device is opened\n"
         "  --batch         run unattended: no key is read, the modem is chosen by --port or\n"
         "                  else by its fastest speed (lowest COM number among equals), and\n"
         "                  the exit status tells the verdict (see below)\n"
         "  --port=N        with --batch or --check: test the modem on COMN (1..4)\n"
         "  --list          list the serial devices (stable name, driver, USB maker and\n"
         "                  product, who uses it) and exit; no device is opened\n"
         "  --list=json     the same as one JSON document, with the choice --ports=auto would\n"
         "                  make\n"
         "  --ports=auto    put COM1..COM4 on the serial devices found, USB first; a --comN\n"
         "                  given as well keeps its device; consoles and ports without a UART\n"
         "                  are never chosen; the mapping is shown on standard error\n"
         "  --report=FILE   write a JSON report of the run to FILE (- for standard output,\n"
         "                  which then carries nothing else), also after an early end\n"
         "  --verbose       after the run, explain every port that could not be used, not only\n"
         "                  the named ones\n"
         "  --check         a --batch run for monitoring systems: one status line on standard\n"
         "                  output and the plugin statuses 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"
         "  --timeout=SECONDS\n"
         "                  with --batch or --check: end the whole run within SECONDS, the\n"
         "                  modem hung up and the port released (--check: 50 unless given)\n"
         "  --answer-wait=SECONDS\n"
         "                  set the modem's answer wait (ATS7=SECONDS, 1..255) for the carrier\n"
         "                  test and wait SECONDS + 5 for its NO CARRIER instead of 60\n"
         "  --metrics=FILE  write the outcome to FILE in the Prometheus text format (for\n"
         "                  node_exporter's textfile collector), replaced whole at the end\n"
         "  --identify      after the DTR test, ask the chosen modem who it is (ATI0..ATI7,\n"
         "                  AT+GMI, AT+GMM, AT+GMR, AT+FCLASS=?) and show its answers\n"
         "  --log=FILE      record the whole run in FILE as it happens (timestamped text);\n"
         "                  FILE is appended to, never truncated, and created if missing\n"
         "  --replay=FILE   run the check against the last run recorded in FILE, on virtual\n"
         "                  time with no device opened, then compare it with the recording\n"
         "  --help          show this help and exit\n"
         "  --version       show the version and exit\n"
         "\n"
         "A port in use by another program is left alone and reported as FAILED; after the run,\n"
         "standard error says why each named port could not be used.\n"
         "Opening serial devices usually needs membership of the dialout group.\n"
         "Exit status: 0 at every normal end, 2 for a wrong command line, 255 after a fatal "
         "error,\n"
         "128 + N when ended by signal N, 1 when standard output cannot be written.\n"
         "With --batch: 0 a modem found and both tests passed, 1 a modem found and a test\n"
         "failed, 3 no modem answered, 6 a modem found and a test not run (none failed),\n"
         "7 --timeout reached, 2 a wrong command line, 255 a fatal error, 128 + N after\n"
         "signal N. With --check, a run that reached --timeout is UNKNOWN.\n"
         "With --replay: 0 the replay agrees with the recording, 1 it does not (the first\n"
         "difference on standard error), 2 a file that is not a complete log.\n";
}

std::string versionText() {
  // The first operand is a std::string because two string literals cannot be joined with +.
  return std::string("modemcheck ") + MODEMCHECK_VERSION + "\n" +
         "Copyright (c) 2026 The modemcheck developers\n"
         "License MIT: <https://opensource.org/licenses/MIT>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace modemcheck
