#include "simulated/at_command_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace modemcheck {
namespace {

using Form = AtCommand::Form;

struct ParseCase {
  std::string text;
  std::optional<std::vector<AtCommand>> commands;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class AtCommandParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AtCommandParserTest, SplitsTheLineIntoItsCommands) {
  EXPECT_EQ(parseCommandLine(GetParam().text), GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AtCommandParserTest,
    ::testing::Values(
        ParseCase{"", std::vector<AtCommand>{}},
        ParseCase{"q0e0v1x1", {{{"Q", 0}, {"E", 0}, {"V", 1}, {"X", 1}}}},
        ParseCase{" &F", {{{"&F", 0}}}}, ParseCase{"&c1 &d 2", {{{"&C", 1}, {"&D", 2}}}},
        ParseCase{"HZ", {{{"H", 0}, {"Z", 0}}}},
        ParseCase{"S7=30S0?", {{{"S", 7, Form::Assign, 30}, {"S", 0, Form::Query}}}},
        ParseCase{"S7=", {{{"S", 7, Form::Assign, 0}}}},
        // Extended commands run to the line's end or a semicolon.
        ParseCase{"+gmi", {{{"+GMI", 0}}}}, ParseCase{"+FCLASS=?", {{{"+FCLASS", 0, Form::Test}}}},
        ParseCase{"+FCLASS?;+GMM", {{{"+FCLASS", 0, Form::Query}, {"+GMM", 0}}}},
        ParseCase{"+FCLASS=1", {{{"+FCLASS", 0, Form::Assign, 1}}}}, ParseCase{"+", std::nullopt},
        ParseCase{"+GMI5", std::nullopt},
        // Answering ends the line, so what follows may be anything.
        ParseCase{"H0A%&", {{{"H", 0}, {"A", 0}}}},
        // Dialling takes the rest of the line as its dial string, modifiers and ";" included.
        ParseCase{"X4dt;", {{{"X", 4}, {.name = "D", .dial = "T;"}}}},
        ParseCase{"DT 555 0100;", {{{.name = "D", .dial = "T5550100;"}}}},
        ParseCase{"D", {{{"D", 0}}}},
        // A run of digits saturates instead of overflowing; the modem rejects the value.
        ParseCase{"E99999999999999", {{{"E", 100000}}}}, ParseCase{"%", std::nullopt},
        ParseCase{"E0!", std::nullopt}, ParseCase{"&", std::nullopt}, ParseCase{"&1", std::nullopt},
        ParseCase{"S7", std::nullopt}, ParseCase{"S7E0", std::nullopt}));

}  // namespace
}  // namespace modemcheck
