// A port whose modem answered stays claimed (its lock file) from that answer to the end of the
// run; a port that never answered is claimed only while it is open.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/model/screen_model.h"
#include "process/run_end.h"
#include "simulated/hayes_modem.h"
#include "support/scripted_keyboard.h"

namespace modemcheck {
namespace {

// The modem, passed through, noting when the port asked to keep its claim.
class ClaimWatch : public SerialLine {
 public:
  ClaimWatch(Clock& clock, const ModemProfile& profile) : modem_(clock, profile) {}

  bool open(const LineSettings& settings) override {
    baud_ = settings.baud;
    steps += "o";
    return modem_.open(settings);
  }
  void close() override {
    steps += "c";
    modem_.close();
  }
  void holdBetweenOpens(bool hold) override { steps += hold ? "[" : "]"; }
  bool isOpen() const override { return modem_.isOpen(); }
  std::size_t read(std::span<std::uint8_t> into) override { return modem_.read(into); }
  std::size_t write(std::span<const std::uint8_t> bytes) override { return modem_.write(bytes); }
  ModemLines outputLines() override { return modem_.outputLines(); }
  void setOutputLines(ModemLines lines) override { modem_.setOutputLines(lines); }
  bool carrierDetect() override { return modem_.carrierDetect(); }
  WakeSource wakeSource() const override { return modem_.wakeSource(); }
  void keepClaimForRun() override {
    if (!firstKeptAt) firstKeptAt = baud_;
    keptWhileClosed = keptWhileClosed || !modem_.isOpen();
  }

  std::optional<long> firstKeptAt;  // the speed of the open during which the claim was kept
  bool keptWhileClosed = false;
  std::string steps;  // o open, c close, [ held between opens, ] let go

 private:
  HayesModem modem_;
  long baud_ = 0;
};

TEST(PortClaimTest, KeptFromTheFirstAnswerOnlyOnPortsThatAnswered) {
  ModemProfile answersFrom2400;
  answersFrom2400.answersAt = {2400, 9600};
  ModemProfile error;
  error.behaviour = ModemBehaviour::AnswersError;
  ModemProfile silent;
  silent.behaviour = ModemBehaviour::Silent;
  const struct {
    const char* name;
    ModemProfile profile;
    std::optional<long> firstKeptAt;
  } cases[] = {
      {"answers at every speed", ModemProfile{}, 300},
      {"answers from 2400 baud", answersFrom2400, 2400},
      {"answers ERROR", error, std::nullopt},
      {"silent", silent, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    ScriptedKeyboard keys(clock);
    keys.typeWhenAsked("x");  // past the table
    keys.typeWhenAsked("9");  // no such port: the run ends at the port question
    InputClock io(clock, keys);
    ScreenModel model(80, 25);
    Screen screen(model);
    ClaimWatch com3(clock, c.profile);
    SerialPort port(clock, {nullptr, nullptr, &com3, nullptr});
    ModemCheck app(screen, io, port);
    try {
      app.runModemCheck();
    } catch (const RunEnd&) {
    }
    EXPECT_EQ(com3.firstKeptAt, c.firstKeptAt);
    EXPECT_FALSE(com3.keptWhileClosed) << "a claim is kept while the port is open";
    // The probe's four passes are held together, and let go before the port is opened again.
    EXPECT_EQ(com3.steps.substr(0, 10), "[ococococ]");
    EXPECT_EQ(com3.steps.find_first_of("[]", 10), std::string::npos);
  }
}

}  // namespace
}  // namespace modemcheck
