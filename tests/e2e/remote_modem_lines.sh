#!/usr/bin/env bash
# The whole run with COM2 on a small RFC 2217 server in front of the simulated modem
# (rfc2217_modem): unlike ser2net in front of a pty, DTR reaches the modem through SET-CONTROL
# and the modem's carrier detect comes back with NOTIFY-MODEMSTATE, so both tests can pass. The
# server's log shows the DTR drop and the carrier as the server saw them.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
# The server is built beside pty_modem.
RFC2217_MODEM=$(dirname "$PTY_MODEM")/rfc2217_modem

"$RFC2217_MODEM" --answers=1200,2400,9600 --log="$WORK/server.log" >"$WORK/server.port" \
  2>"$WORK/server.err" </dev/null &
HELPER_PIDS+=($!)
wait_for_file "$WORK/server.port" 10 || fail "rfc2217_modem did not start: $(<"$WORK/server.err")"
mapfile -t ports < <(com_ports 2="rfc2217://127.0.0.1:$(<"$WORK/server.port")")
start_program 80 25 "${ports[@]}"
wait_for_screen "Press Any Key to Continue" "$PROBE_LIMIT"
expect_probe_table 2:2 2:3 2:4

tm send-keys Enter
wait_for_screen "Choose the port number you wish to test from above list!" 10
expect_text_at 5 1 "There is a MODEM on COM 2: responding properly at  9600 Baud"
tm send-keys 2
wait_for_screen "Testing Carrier Detect" 10
wait_for_program_end "$RUN_LIMIT"
for verdict in "Carrier Detect Test Successful !" "CARRIERLOST Routine shows NO CARRIER" \
  "Modem follows TRUE STATE of DTR"; do
  screen_has "$verdict" || fail "'$verdict' missing at the end"
done
expect_clean_end 0

# The server saw DTR go down while the modem answered, and told of the carrier going off.
grep -q ' dtr off$' "$WORK/server.log" || fail "the server never saw DTR drop"
grep -q ' carrier off$' "$WORK/server.log" || fail "the server never reported the carrier off"
