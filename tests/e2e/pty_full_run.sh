#!/usr/bin/env bash
# The whole run with COM2 on a pseudo-terminal served by pty_modem: the probe, the table and
# both tests go through termios on a real tty device. The modem answers at 300 and 2400 baud
# only, so the table and the list must follow what it answered, not a fixed set of speeds.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

start_pty_modem --answers=300,2400 --log="$WORK/modem.log"
mapfile -t ports < <(com_ports 2="$PTY_PATH")
start_program 80 25 "${ports[@]}"
wait_for_screen "Press Any Key to Continue" "$PROBE_LIMIT"
expect_probe_table 2:1 2:3

tm send-keys Enter
wait_for_screen "Choose the port number you wish to test from above list!" 10
expect_text_at 5 1 "There is a MODEM on COM 2: responding properly at  2400 Baud"
tm send-keys 2
wait_for_screen "Testing Carrier Detect" 10
wait_for_program_end "$RUN_LIMIT"
# A pseudo-terminal has no modem-control lines: carrier reads as present, and the modem never
# sees DTR drop, so it cannot hang up on it.
for verdict in "Carrier Detect Test Successful !" "CARRIERLOST Routine shows CARRIER PRESENT" \
  "Testing Data Terminal Ready" "Modem may not follow TRUE STATE of DTR"; do
  screen_has "$verdict" || fail "'$verdict' missing at the end"
done
expect_clean_end 0

# The tests ran at the chosen port's best speed, and every command reached the modem.
for command in 'ATQ0E0V1X1\r' 'ATA\r' 'ATH0\r' 'AT &F\r'; do
  grep -F " to-modem " "$WORK/modem.log" | grep -F "  2400 " | grep -qF "\"$command\"" ||
    fail "$command did not reach the modem at 2400 baud"
done
