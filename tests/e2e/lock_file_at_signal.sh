#!/usr/bin/env bash
# While the program holds a port, its lock file (LCK..pts_N in /run/lock, the pid as ten
# characters and a newline) keeps out a program that honours only lock files; SIGNAL ends the
# run (TERM: the run unwinds; SEGV: the crash path) and the lock file is gone with it.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
signal=${TEST_ARGS[0]:?usage: $0 MODEMCHECK PTY_MODEM SIGNAL}
number=$(kill -l "$signal") || fail "unknown signal $signal"

start_pty_modem --answers=9600
lock=/run/lock/LCK..pts_${PTY_PATH##*/}
[[ -e $lock ]] && fail "$lock exists before the run"
# A failed run must not leave its lock behind for the other tests; e2e_cleanup reads the status.
remove_our_lock() {
  local status=$?
  [[ ${PROGRAM_PID:-} && $(cat "$lock" 2>/dev/null) == *" $PROGRAM_PID" ]] && rm -f "$lock"
  (exit "$status")
  e2e_cleanup
}
trap remove_our_lock EXIT

# What a program that knows only lock files does before it opens the device.
lock_only_program_may_open() {
  if (set -o noclobber && echo "$$" >"$lock") 2>/dev/null; then
    rm -f "$lock"
    return 0
  fi
  local holder
  holder=$(tr -d ' \n' <"$lock")
  ! kill -0 "$holder" 2>/dev/null
}

mapfile -t ports < <(com_ports 3="$PTY_PATH")
start_program 80 25 "${ports[@]}"
wait_for_screen "Press Any Key to Continue" "$PROBE_LIMIT"
tm send-keys x
wait_for_screen "Choose the port number you wish to test from above list!" 10
tm send-keys 3
wait_for_screen "Testing Carrier Detect" 10
[[ -f $lock && ! -L $lock ]] || fail "no lock file $lock while the port is open"
expect_equal "$(<"$lock")" "$(printf '%10d' "$PROGRAM_PID")" "the lock file's content"
expect_equal "$(stat -c %a "$lock")" 644 "the lock file's mode"
lock_only_program_may_open && fail "a program honouring only lock files could open the port"

kill -s "$signal" "$PROGRAM_PID"
wait_for_program_end 10
expect_equal "$(<"$WORK/status")" $((128 + number)) "exit status"
[[ -e $lock ]] && fail "$lock left behind after SIG$signal"
lock_only_program_may_open || fail "the port stays locked after the run"
