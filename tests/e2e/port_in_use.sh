#!/usr/bin/env bash
# A port that another program holds (an flock on the device, as serial programs take) is
# reported as FAILED at every speed and left untouched: not one byte reaches the modem behind it,
# although it would answer at every speed.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

start_pty_modem --answers=300,1200,2400,9600 --log="$WORK/modem.log"
# shellcheck disable=SC2016
flock "$PTY_PATH" bash -c 'echo $$ >"$1.new" && mv "$1.new" "$1" && exec sleep 600' _ \
  "$WORK/lock.pid" </dev/null &
HELPER_PIDS+=($!)
wait_for_file "$WORK/lock.pid" 10 || fail "the lock on $PTY_PATH was not taken"
HELPER_PIDS+=("$(<"$WORK/lock.pid")")

# One key for the table, one for the no-modem screen.
printf 'xy' >"$WORK/keys"
mapfile -t ports < <(com_ports 1="$PTY_PATH")
status=0
setsid --wait "$MODEMCHECK" "${ports[@]}" <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" || status=$?
expect_equal "$status" 0 "exit status"

tr -d '\r' <"$WORK/out" >"$WORK/lines"
{
  for baud in 300 1200 2400 9600; do
    echo "Attempt to Initialize MODEM on COM 1: at  $baud Baud FAILED !!"
  done
  echo "No MODEM found that responds to HAYES AT commands"
  echo "Press any key to exit program"
} >"$WORK/expected"
expect_lines_in_order "$WORK/lines" "$WORK/expected"
grep -q "Modem Response" "$WORK/lines" && fail "a response was read from a port in use"
expect_equal "$(bytes_to_modem "$WORK/modem.log")" 0 "writes that reached the modem"
