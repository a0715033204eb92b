#!/usr/bin/env bash
# A run killed with SIGKILL (a monitoring system at its time limit) leaves its lock file behind,
# and the exclusive mode it had set on its pseudo-terminal (the pty modem keeps the other side
# open, so the mode outlives the run). The next run finds that the pid in the lock is no longer
# running, removes the file, clears the mode, uses the port and says so. From its modem's first
# answer to the end of the run the port's lock file names that run, while the other ports are
# probed too; then it is gone. CASE:
#   dead          the killed run was reaped
#   zombie        its parent has not reaped it: kill(pid, 0) still finds it
#   unprivileged  both runs as another user (nobody), who may not open an exclusive terminal:
#                 the second is refused and told how the mode goes; the lock file stays as it
#                 was, and a run as root then clears the mode and uses the port
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
case=${TEST_ARGS[0]:-dead}
# Reopening the killed run's exclusive pty needs root, and so does becoming another user.
((EUID == 0)) || { echo "SKIP: reopening the killed run's exclusive pty needs root" >&2; exit 77; }

start_pty_modem --answers=300,1200,2400,9600 --log="$WORK/modem.log"
lock=/run/lock/LCK..pts_${PTY_PATH##*/}
[[ -e $lock ]] && fail "$lock exists before the runs"
trap 'status=$?; rm -f "$lock"; (exit "$status"); e2e_cleanup' EXIT
mapfile -t ports < <(com_ports 3="$PTY_PATH")
run_as=()
if [[ $case == unprivileged ]]; then
  chmod 666 "$PTY_PATH"
  run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# The pid the lock file names, without its padding; empty when there is none.
lock_pid() {
  if [[ -f $lock ]]; then tr -d ' \n' <"$lock" 2>/dev/null || true; fi
}
# Whether the pty is in exclusive mode (TIOCGEXCL, which Python's termios does not name).
exclusive_flag() {
  python3 -c 'import array, fcntl, os, sys
flag = array.array("i", [0])
fcntl.ioctl(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK), 0x80045440, flag)
print(flag[0])' "$PTY_PATH"
}

if [[ $case == zombie ]]; then
  # A parent that never reaps its child: the killed run stays a zombie while it sleeps.
  python3 -c '
import os, sys, time
pid = os.fork()
if pid == 0:
    for fd, path in ((0, "/dev/null"), (1, sys.argv[1] + ".out"), (2, sys.argv[1] + ".err")):
        os.dup2(os.open(path, os.O_RDWR | os.O_CREAT, 0o644), fd)
    os.execv(sys.argv[2], sys.argv[2:])
with open(sys.argv[1] + ".pid", "w") as f:
    f.write(str(pid))
time.sleep(600)' "$WORK/killed" "$MODEMCHECK" --batch "${ports[@]}" &
  HELPER_PIDS+=($!)
  wait_for_file "$WORK/killed.pid" 10 || fail "the run to be killed did not start"
  killed=$(<"$WORK/killed.pid")
else
  "${run_as[@]}" "$MODEMCHECK" --batch "${ports[@]}" </dev/null >"$WORK/killed.out" \
    2>"$WORK/killed.err" &
  killed=$!
fi
for ((i = 0; i < 50 * POLLS_PER_SECOND; i++)); do
  [[ $(lock_pid) == "$killed" ]] && break
  sleep "$POLL_INTERVAL"
done
expect_equal "$(lock_pid)" "$killed" "the lock file while the first run has the port open"
# Killed while a pass has the port open, so that its exclusive mode is set.
for ((i = 0; i < 50 * POLLS_PER_SECOND; i++)); do
  [[ $(exclusive_flag) == 1 ]] && break
  sleep 0.05
done
kill -KILL "$killed"
if [[ $case == zombie ]]; then
  for ((i = 0; i < 10 * POLLS_PER_SECOND; i++)); do
    [[ $(awk '{ print $3 }' "/proc/$killed/stat" 2>/dev/null) == Z ]] && break
    sleep "$POLL_INTERVAL"
  done
  expect_equal "$(awk '{ print $3 }' "/proc/$killed/stat" 2>/dev/null)" Z "the killed run's state"
else
  wait "$killed" 2>/dev/null || true
fi
expect_equal "$(lock_pid)" "$killed" "the lock file the killed run left"
expect_equal "$(exclusive_flag)" 1 "the exclusive mode the killed run left"
cleared="removed a stale lock file of pid $killed ($lock); cleared the exclusive mode that pid $killed left behind"

if [[ $case == unprivileged ]]; then
  sent=$(bytes_to_modem "$WORK/modem.log")
  status=0
  "${run_as[@]}" "$MODEMCHECK" --batch "${ports[@]}" </dev/null >"$WORK/user.out" \
    2>"$WORK/user.err" || status=$?
  grep -qxF "modemcheck: COM3 ($PTY_PATH): in exclusive use by pid $killed (left behind by a run that has ended, and no other program has it open: as root, modemcheck clears the mode and uses the port, and the mode goes when the program on the other side of the pseudo-terminal closes it); left untouched" \
    "$WORK/user.err" || fail "the user is not told what left the port exclusive: $(<"$WORK/user.err")"
  expect_equal "$(bytes_to_modem "$WORK/modem.log")" "$sent" "writes of the refused run that reached the modem"
  expect_equal "$(lock_pid)" "$killed" "the lock file after the refused run"
  expect_equal "$(exclusive_flag)" 1 "the exclusive mode after the refused run"
  status=0
  "$MODEMCHECK" --batch "${ports[@]}" </dev/null >"$WORK/root.out" 2>"$WORK/root.err" || status=$?
  grep -q "Attempt to Initialize MODEM on COM 3: at  300 Baud SUCCEEDED" "$WORK/root.out" ||
    fail "the modem on COM3 did not answer root's run: $(<"$WORK/root.err")"
  grep -qF "COM3 ($PTY_PATH): opened; $cleared" "$WORK/root.err" ||
    fail "root's run does not say it cleared the mode: $(<"$WORK/root.err")"
  expect_equal "$(exclusive_flag)" 0 "the exclusive mode after root's run"
  cat "$WORK/user.err" "$WORK/root.err"
  [[ -e $lock ]] && fail "$lock left behind by root's run"
  exit 0
fi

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
grep -qF "COM3 ($PTY_PATH): opened; $cleared" "$WORK/err" ||
  fail "standard error does not say the stale lock was removed and the mode cleared: $(<"$WORK/err")"
expect_equal "$(exclusive_flag)" 0 "the exclusive mode after the second run"
cat "$WORK/err"
[[ -e $lock ]] && fail "$lock left behind by the second run"
exit 0
