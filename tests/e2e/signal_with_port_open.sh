#!/usr/bin/env bash
# A signal while the chosen port is open, in the middle of the carrier test: SIGTERM (the default)
# unwinds the run, SIGUSR1 kills the process after the emergency restore; either way the device
# gets back the settings it had before the program opened it, and the terminal too.
# Arguments: [SIGNAL]
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
signal=${TEST_ARGS[0]:-TERM}

start_pty_modem --answers=9600
device_before=$(stty -F "$PTY_PATH" -g) || fail "cannot read the settings of $PTY_PATH"
mapfile -t ports < <(com_ports 3="$PTY_PATH")
start_program 80 25 "${ports[@]}"
wait_for_screen "Press Any Key to Continue" "$PROBE_LIMIT"
tm send-keys x
wait_for_screen "Choose the port number you wish to test from above list!" 10
tm send-keys 3
wait_for_screen "Testing Carrier Detect" 10
# The program holds the device exclusively; only root can look at it meanwhile.
if device_open=$(stty -F "$PTY_PATH" -g 2>/dev/null); then
  [[ $device_open != "$device_before" ]] || fail "the open did not change the device's settings"
fi
kill -s "$signal" "$PROGRAM_PID"
wait_for_program_end 10
expect_clean_end $((128 + $(kill -l "$signal")))
expect_equal "$(stty -F "$PTY_PATH" -g)" "$device_before" "the device's settings after SIG$signal"
# Its exclusive mode ended with the run, so a program of any user may open it again (root, as
# this test runs, passes exclusive mode by: ask the device).
exclusive=$(python3 -c 'import fcntl, os, struct, sys
TIOCGEXCL = 0x80045440  # Linux: _IOR("T", 0x40, int)
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
print(struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0\0\0\0"))[0])' "$PTY_PATH") ||
  fail "cannot ask $PTY_PATH for its exclusive mode"
expect_equal "$exclusive" 0 "the device's exclusive mode after SIG$signal"
