#!/usr/bin/env bash
# The whole run against --simulate in an 80x25 terminal: the probe table, F5 taken as one key at
# "Press Any Key to Continue", the port choice waiting for its key, both tests on COM2, a clean
# end.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

start_program 80 25 --simulate
wait_for_screen "Press Any Key to Continue" "$PROBE_LIMIT"
# The simulated modem does not understand 300 baud.
expect_probe_table 2:2 2:3 2:4

# Were F5's bytes taken as several keys, the rest would answer the port choice at once.
tm send-keys F5
wait_for_screen "Choose the port number you wish to test from above list!" 10
expect_text_at 5 1 "There is a MODEM on COM 2: responding properly at  9600 Baud"
expect_still_waiting "Testing Carrier Detect" 2

tm send-keys 2
wait_for_screen "Testing Carrier Detect" 10
wait_for_program_end "$RUN_LIMIT"
for verdict in "Carrier Detect Test Successful !" "CARRIERLOST Routine shows NO CARRIER" \
  "Testing Data Terminal Ready" "Modem follows TRUE STATE of DTR"; do
  screen_has "$verdict" || fail "'$verdict' missing at the end"
done
# The cursor comes back at the print position: column 1, two rows below the last verdict (its
# line end, then one empty line).
verdict_row=$(screen | grep -nF "Modem follows TRUE STATE of DTR" | cut -d: -f1)
expect_equal "$(tm display -p '#{cursor_y},#{cursor_x}')" "$((verdict_row + 1)),0" \
  "cursor position (0-based row,column) at the end"
expect_clean_end 0
