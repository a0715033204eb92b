#!/usr/bin/env bash
# A run killed with SIGKILL (a monitoring system at its time limit) leaves its lock file behind.
# The next run finds that the pid in it is no longer running, removes the file, uses the port and
# says so. From its modem's first answer to the end of the run the port's lock file names that
# run, while the other ports are probed too; then it is gone.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
# A run killed with SIGKILL leaves its pty in exclusive mode (nothing can restore it), which
# only root may open again.
((EUID == 0)) || { echo "SKIP: reopening the killed run's exclusive pty needs root" >&2; exit 77; }

start_pty_modem --answers=300,1200,2400,9600
lock=/run/lock/LCK..pts_${PTY_PATH##*/}
[[ -e $lock ]] && fail "$lock exists before the runs"
trap 'status=$?; rm -f "$lock"; (exit "$status"); e2e_cleanup' EXIT
mapfile -t ports < <(com_ports 3="$PTY_PATH")

# The pid the lock file names, without its padding; empty when there is none.
lock_pid() {
  if [[ -f $lock ]]; then tr -d ' \n' <"$lock" 2>/dev/null || true; fi
}

"$MODEMCHECK" --batch "${ports[@]}" </dev/null >"$WORK/killed.out" 2>"$WORK/killed.err" &
killed=$!
for ((i = 0; i < 50 * POLLS_PER_SECOND; i++)); do
  [[ $(lock_pid) == "$killed" ]] && break
  sleep "$POLL_INTERVAL"
done
expect_equal "$(lock_pid)" "$killed" "the lock file while the first run has the port open"
kill -KILL "$killed"
wait "$killed" 2>/dev/null || true
expect_equal "$(lock_pid)" "$killed" "the lock file the killed run left"
# The killed run's exclusive mode ends with the device's last close on a serial port; pty_modem
# keeps its pty open, so it is cleared here as that close would.
python3 -c 'import fcntl, os, sys, termios
fcntl.ioctl(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK), termios.TIOCNXCL)' \
  "$PTY_PATH"

# The second run waits at the results table for a key that never comes: its modem answered,
# the port is closed, and the lock file is still the run's.
mkfifo "$WORK/keys"
"$MODEMCHECK" --verbose "${ports[@]}" <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" &
run=$!
exec 3>"$WORK/keys"
for ((i = 0; i < PROBE_LIMIT * POLLS_PER_SECOND; i++)); do
  grep -q "Press Any Key" "$WORK/out" 2>/dev/null && break
  sleep "$POLL_INTERVAL"
done
grep -q "Press Any Key" "$WORK/out" || fail "the second run never showed its table"
grep -q "Attempt to Initialize MODEM on COM 3: at  300 Baud SUCCEEDED" "$WORK/out" ||
  fail "the modem on COM3 did not answer: $(<"$WORK/out")"
expect_equal "$(lock_pid)" "$run" "the lock file while the run waits at its table"
exec 3>&-  # the keys end: so does the run
for ((i = 0; i < 10 * POLLS_PER_SECOND; i++)); do
  kill -0 "$run" 2>/dev/null || break
  sleep "$POLL_INTERVAL"
done
wait "$run" || true
grep -qF "COM3 ($PTY_PATH): opened; removed a stale lock file of pid $killed ($lock)" "$WORK/err" ||
  fail "standard error does not say the stale lock was removed: $(<"$WORK/err")"
[[ -e $lock ]] && fail "$lock left behind by the second run"
exit 0
