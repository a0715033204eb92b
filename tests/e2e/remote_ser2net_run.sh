#!/usr/bin/env bash
# The whole run with COM2 reached through ser2net (RFC 2217 on 127.0.0.1) in front of the
# simulated modem on a pseudo-terminal. The modem answers at 1200 and 2400 baud only, so the
# table shows that ser2net set the pty's speed as each probe pass asked; the modem's log shows
# every command at the speed it was sent with.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=remote_lib.sh
source "$(dirname "$0")/remote_lib.sh"
e2e_setup "$@"

start_pty_modem --answers=1200,2400 --log="$WORK/modem.log"
start_ser2net "$PTY_PATH"
mapfile -t ports < <(com_ports 2="rfc2217://127.0.0.1:$SER2NET_PORT")
start_program 80 25 "${ports[@]}"
wait_for_screen "Press Any Key to Continue" "$PROBE_LIMIT"
expect_probe_table 2:2 2:3

tm send-keys Enter
wait_for_screen "Choose the port number you wish to test from above list!" 10
expect_text_at 5 1 "There is a MODEM on COM 2: responding properly at  2400 Baud"
tm send-keys 2
wait_for_screen "Testing Carrier Detect" 10
wait_for_program_end "$RUN_LIMIT"
# ser2net reports the modem state of a device without modem-control lines as all lines off, so
# the carrier reads as lost; DTR changes never reach a pty, so the modem cannot hang up on them.
for verdict in "Carrier Detect Test Successful !" "CARRIERLOST Routine shows NO CARRIER" \
  "Testing Data Terminal Ready" "Modem may not follow TRUE STATE of DTR"; do
  screen_has "$verdict" || fail "'$verdict' missing at the end"
done
expect_clean_end 0

# Each probe pass reached the modem at its own speed, set by ser2net on the pty.
for baud in 300 1200 2400 9600; do
  grep -F " to-modem " "$WORK/modem.log" | grep -qE " +$baud \"AT\\\\r\"" ||
    fail "the probe's AT did not reach the modem at $baud baud"
done
for command in 'ATQ0E0V1X1\r' 'ATA\r' 'ATH0\r' 'AT &F\r'; do
  grep -F " to-modem " "$WORK/modem.log" | grep -F "  2400 " | grep -qF "\"$command\"" ||
    fail "$command did not reach the modem at 2400 baud"
done
