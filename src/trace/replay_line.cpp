#include "trace/replay_line.h"

#include <algorithm>

#include "trace/record_fields.h"

namespace modemcheck {
namespace {

constexpr double kLeeway = ReplayLine::kLeeway;

// What a replay reads in place of bytes the recording counted and did not write down: a byte the
// check classes as nothing, in no result word and no line end; and carriage returns where there
// were some among them, so that lines end as they did then.
constexpr std::uint8_t kFiller = 0;
constexpr std::uint8_t kCarriageReturn = '\r';
// At most this many filler bytes stand in for one left-out record. What the check does with
// filler depends on when it comes and whether lines end in it, not on how much of it there is;
// and a log of a few lines must not have a replay read gigabytes.
constexpr std::size_t kMostFiller = 1024;

using Kind = RecordedObservation::Kind;

bool isBurst(const RecordedObservation& observation) {
  return observation.kind == Kind::bytes || observation.kind == Kind::leftOut;
}

std::size_t burstSize(const RecordedObservation& observation) {
  return observation.kind == Kind::leftOut ? std::min(observation.count, kMostFiller)
                                           : observation.bytes.size();
}

// The filler byte at `index` of left-out `burst`. Of its carriage returns, the first byte is one
// (it comes at the first time) and the last ones are the rest (they come at the last time), so a
// line ends no later than it did then at the start, and no earlier at the end.
std::uint8_t fillerAt(const RecordedObservation& burst, std::size_t index) {
  const std::size_t size = burstSize(burst);
  const std::size_t returns = std::min(burst.carriageReturns, size);
  if (index == 0) return returns > 0 ? kCarriageReturn : kFiller;
  const std::size_t later = returns > 0 ? returns - 1 : 0;
  return index >= size - later ? kCarriageReturn : kFiller;
}

bool sameSettings(const LineSettings& a, const LineSettings& b) {
  return a.baud == b.baud && a.dataBits == b.dataBits && a.parity == b.parity &&
         a.handshake == b.handshake;
}

}  // namespace

const RecordedStimulus* ReplayLine::current() const {
  if (session_ == nullptr || stimulus_ >= session_->stimuli.size()) return nullptr;
  return &session_->stimuli[stimulus_];
}

const RecordedStimulus* ReplayLine::next() const {
  if (session_ == nullptr || stimulus_ + 1 >= session_->stimuli.size()) return nullptr;
  return &session_->stimuli[stimulus_ + 1];
}

double ReplayLine::dueAt(const RecordedObservation& observation) const {
  return stimulusAt_ + (observation.at - current()->at);
}

double ReplayLine::burstDueAt(const RecordedObservation& burst, std::size_t taken) const {
  // Left-out bytes came from the first time to the last: the first byte is there at the first,
  // the rest at the last, so no pause appears in the replay that the device did not make.
  if (burst.kind == Kind::leftOut && taken == 0)
    return stimulusAt_ + (burst.firstAt - current()->at);
  return dueAt(burst);
}

void ReplayLine::follow(const RecordedStimulus* expected, bool matches) {
  if (expected == nullptr || !matches) {
    session_ = nullptr;
    offScriptEver_ = true;
    return;
  }
  clock_.catchUp(expected->at);
  ++stimulus_;
  stimulusAt_ = clock_.monotonicNow();
  nextBytes_ = 0;
  taken_ = 0;
  nextReading_ = 0;
}

bool ReplayLine::open(const LineSettings& settings) {
  if (open_) return false;
  everOpened_ = true;
  lastOpen_ = nullptr;
  vanished_.reset();
  inputs_.reset();
  carrier_ = true;
  found_ = {};
  if (nextSession_ >= port_.sessions.size()) {
    // Opened more often than recorded: as the port's last open went, with nothing to say.
    session_ = nullptr;
    offScriptEver_ = true;
    open_ = lastOpenResult_;
    return open_;
  }
  const RecordedSession& session = port_.sessions[nextSession_++];
  const RecordedStimulus& first = session.stimuli.front();
  lastOpenResult_ = first.opened;
  session_ = &session;
  stimulus_ = 0;
  if (sameSettings(settings, first.settings)) {
    clock_.catchUp(first.at);
    stimulusAt_ = clock_.monotonicNow();
    nextBytes_ = 0;
    taken_ = 0;
    nextReading_ = 0;
    for (const RecordedObservation& observation : first.observations) {
      if (observation.kind == RecordedObservation::Kind::found) found_ = observation.found;
    }
  } else {
    session_ = nullptr;
    offScriptEver_ = true;
  }
  open_ = first.opened;
  lastOpen_ = &first;
  return open_;
}

PortOutcome ReplayLine::outcomeFrom(const std::vector<RecordedObservation>& observations,
                                    std::size_t at) const {
  PortOutcome outcome;
  outcome.device = port_.device;
  outcome.state = stateNamed(observations[at].state).value_or(PortState::failed);
  for (std::size_t i = at + 1; i < observations.size(); ++i) {
    const RecordedObservation& part = observations[i];
    if (part.kind == RecordedObservation::Kind::holder) {
      outcome.holderPid = static_cast<pid_t>(part.pid);
      outcome.holderCommand = part.bytes;
    } else if (part.kind == RecordedObservation::Kind::detail) {
      outcome.detail = part.bytes;
    } else if (part.kind == RecordedObservation::Kind::note) {
      outcome.notes.push_back(part.bytes);
    } else {
      break;
    }
  }
  return outcome;
}

std::optional<PortOutcome> ReplayLine::openOutcome() const {
  if (!everOpened_) return std::nullopt;
  if (open_ && vanished_) return vanished_;
  PortOutcome outcome;
  outcome.device = port_.device;
  outcome.state = open_ ? PortState::opened : PortState::failed;
  if (lastOpen_ == nullptr) return outcome;
  const auto& observations = lastOpen_->observations;
  for (std::size_t i = 0; i < observations.size(); ++i) {
    if (observations[i].kind == RecordedObservation::Kind::why) return outcomeFrom(observations, i);
  }
  if (!open_) {
    // A device that gave no reason for its refusal gets none on replay either.
    auto state = stateNamed(lastOpen_->state);
    if (!state) return std::nullopt;
    outcome.state = *state;
  }
  return outcome;
}

bool ReplayLine::nextMatches(RecordedStimulus::Kind kind) const {
  const RecordedStimulus* stimulus = next();
  return stimulus != nullptr && stimulus->kind == kind;
}

void ReplayLine::close() {
  if (session_ != nullptr) follow(next(), nextMatches(RecordedStimulus::Kind::close));
  session_ = nullptr;
  open_ = false;
}

void ReplayLine::setOutputLines(ModemLines lines) {
  if (session_ == nullptr) return;
  const RecordedStimulus* expected = next();
  bool matches = nextMatches(RecordedStimulus::Kind::set) && expected->lines.dtr == lines.dtr &&
                 expected->lines.rts == lines.rts;
  follow(next(), matches);
}

std::size_t ReplayLine::write(std::span<const std::uint8_t> bytes) {
  if (!open_) return 0;
  if (session_ != nullptr) {
    const RecordedStimulus* expected = next();
    std::string_view given(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    follow(next(), nextMatches(RecordedStimulus::Kind::send) && expected->bytes == given);
  }
  // The device takes everything, as the recorded one did.
  return bytes.size();
}

ModemLines ReplayLine::outputLines() {
  return found_;
}

void ReplayLine::applyReadings() {
  const RecordedStimulus* stimulus = current();
  if (stimulus == nullptr) return;
  double now = clock_.monotonicNow();
  while (nextReading_ < stimulus->observations.size()) {
    const RecordedObservation& observation = stimulus->observations[nextReading_];
    if (dueAt(observation) > now + kLeeway) break;
    if (observation.kind == RecordedObservation::Kind::why && observation.state == "vanished") {
      clock_.catchUp(dueAt(observation));
      vanished_ = outcomeFrom(stimulus->observations, nextReading_);
    }
    if (observation.kind == RecordedObservation::Kind::lines) {
      clock_.catchUp(dueAt(observation));
      carrier_ = observation.carrier;
      inputs_ = observation.inputs;
    }
    ++nextReading_;
  }
}

bool ReplayLine::carrierDetect() {
  applyReadings();
  return carrier_;
}

std::optional<ModemInputs> ReplayLine::inputLines() {
  applyReadings();
  if (!inputs_) return std::nullopt;
  ModemInputs inputs = *inputs_;
  inputs.dcd = carrier_;
  return inputs;
}

std::size_t ReplayLine::read(std::span<std::uint8_t> into) {
  applyReadings();
  const RecordedStimulus* stimulus = current();
  if (!open_ || vanished_ || stimulus == nullptr || into.empty()) return 0;
  const auto& observations = stimulus->observations;
  while (nextBytes_ < observations.size() && !isBurst(observations[nextBytes_])) ++nextBytes_;
  if (nextBytes_ >= observations.size()) return 0;
  const RecordedObservation& burst = observations[nextBytes_];
  const double due = burstDueAt(burst, taken_);
  if (due > clock_.monotonicNow() + kLeeway) return 0;
  clock_.catchUp(due);
  std::size_t count = std::min(into.size(), burstSize(burst) - taken_);
  if (burst.kind == Kind::leftOut) {
    if (taken_ == 0 && burst.firstAt < burst.at) count = 1;
    for (std::size_t i = 0; i < count; ++i) into[i] = fillerAt(burst, taken_ + i);
  } else {
    std::copy_n(burst.bytes.begin() + static_cast<std::ptrdiff_t>(taken_), count, into.begin());
  }
  taken_ += count;
  if (taken_ == burstSize(burst)) {
    ++nextBytes_;
    taken_ = 0;
  }
  return count;
}

WakeSource ReplayLine::wakeSource() const {
  const RecordedStimulus* stimulus = current();
  if (!open_ || stimulus == nullptr) return {};
  // Only what is still to come wakes a wait: a burst already due is there for the next read,
  // and a wait that woke for it while the carrier holds reads back would never sleep.
  const double now = clock_.monotonicNow();
  for (std::size_t i = std::min(nextBytes_, nextReading_); i < stimulus->observations.size(); ++i) {
    const RecordedObservation& observation = stimulus->observations[i];
    const bool burst = isBurst(observation) && i >= nextBytes_;
    const bool reading = observation.kind == Kind::lines && i >= nextReading_;
    const double due =
        burst ? burstDueAt(observation, i == nextBytes_ ? taken_ : 0) : dueAt(observation);
    if ((burst || reading) && due > now + kLeeway) return {.nextEvent = due};
  }
  return {};
}

}  // namespace modemcheck
