#!/usr/bin/env bash
# In a terminal of 60 columns the table's last column lies off the screen: the run ends in the
# fatal-error report, waits for one key, and exits with status 255, the terminal restored.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# shellcheck disable=SC2119
mapfile -t ports < <(com_ports)
start_program 60 25 "${ports[@]}"
wait_for_screen "Hit any key to return to system" "$PROBE_LIMIT"
screen | grep -qE '^Error 05 occurred in module TELVORAN at address [0-9A-F]{4}:[0-9A-F]{4}$' ||
  fail "no error 05 report line"
expect_still_waiting "Press Any Key to Continue" 1

tm send-keys q
expect_clean_end 255
