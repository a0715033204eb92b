#!/usr/bin/env bash
# A signal from another process during the probe: SIGNAL is one of TERM, HUP, INT, QUIT (the run
# ends through its normal unwinding), SEGV, ABRT (a crash: the process dies of the signal) or one
# of the others whose default action ends a process (USR1, ALRM, XCPU, RTMIN: the same path as a
# crash).
# Either way the status is 128 + the signal's number, and the terminal is left as it was found.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
signal=${TEST_ARGS[0]:?usage: $0 MODEMCHECK PTY_MODEM SIGNAL}
number=$(kill -l "$signal") || fail "unknown signal $signal"

start_program 80 25 --simulate
wait_for_screen "Attempt to Initialize MODEM on COM 1: at  300 Baud FAILED !!" 20
kill -s "$signal" "$PROGRAM_PID"
wait_for_program_end 20
expect_clean_end $((128 + number))
