#!/usr/bin/env bash
# The screen keeps the size the terminal had at the start: a terminal made larger during the
# probe shows the table at the same rows and columns, and the run ends as usual.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

mapfile -t ports < <(com_ports)
start_program 80 25 "${ports[@]}"
wait_for_screen "Attempt to Initialize MODEM on COM 1: at  300 Baud FAILED !!" 20
tm resize-window -x 120 -y 40
wait_for_screen "Press Any Key to Continue" "$PROBE_LIMIT"
expect_text_at 4 15 "An Ok marks a useable PORT/MODEM at a given BAUD"
expect_text_at 8 60 "9600 BAUD"
expect_text_at 17 5 "COM4:"
expect_text_at 20 30 "Press Any Key to Continue"
tm send-keys x
wait_for_screen "No MODEM found that responds to HAYES AT commands" 10
tm send-keys y
wait_for_program_end 10
expect_clean_end 0
