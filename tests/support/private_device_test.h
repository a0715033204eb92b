#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "serial/port_guard.h"
#include "support/pseudo_terminal.h"

namespace modemcheck::testing {

// A pty and a private place for lock files and the console list, so no test of a real device
// depends on what the machine's own /run/lock and /proc/consoles hold, or leaves anything there.
class PrivateDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ready());
    char pattern[] = "/tmp/modemcheck_device_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "lock");
    std::ofstream(dir_ / "consoles").close();
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  PortUseSources sources() const {
    return {{(dir_ / "lock").string()}, {(dir_ / "consoles").string(), (dir_ / "dev").string()}};
  }

  PseudoTerminal pty_;
  std::filesystem::path dir_;
};

}  // namespace modemcheck::testing
