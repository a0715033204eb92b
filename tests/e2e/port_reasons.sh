#!/usr/bin/env bash
# After the run, standard error says why each named port could not be used, one line per port,
# and the device behind it got not one byte. GROUP picks four cases (one per COM port):
#   held          a pty held by another program: flock, exclusive mode, a lock file naming a live
#                 process, a lock file naming no process at all (left in place)
#   files         what is not a terminal: a missing path, a directory, a regular file, a FIFO
#                 with a reader blocked on it (still blocked afterwards)
#   unprivileged  run as nobody: a pty of mode 000, one only its group may use, missing paths
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
group=${TEST_ARGS[0]:?usage: $0 MODEMCHECK PTY_MODEM GROUP}

# A pty modem of its own for each port, logging to NAME.log; PTY_PATH is its slave.
start_modem_as() {  # NAME
  rm -f "$WORK/pty.path"
  start_pty_modem --answers=300,1200,2400,9600 --log="$WORK/$1.log"
}

# Runs a helper in the background that writes a pid to FILE once its hold is taken; HOLDER is the
# helper's own pid.
hold() {  # PIDFILE COMMAND...
  local pidfile=$1
  shift
  "$@" </dev/null &
  HOLDER=$!
  HELPER_PIDS+=("$HOLDER")
  wait_for_file "$pidfile" 10 || fail "the hold of '$*' was not taken"
  HELPER_PIDS+=("$(<"$pidfile")")
}

lock_file() {  # PTY
  echo "/run/lock/LCK..pts_${1##*/}"
}

LOCK_FILES=()
remove_lock_files() {
  local status=$?
  rm -f "${LOCK_FILES[@]}"
  (exit "$status")
  e2e_cleanup
}
trap remove_lock_files EXIT

run_as=()
modems=()
case $group in
  held)
    start_modem_as flocked
    flocked=$PTY_PATH
    # shellcheck disable=SC2016
    hold "$WORK/flock.pid" flock "$flocked" bash -c \
      'echo $$ >"$1.new" && mv "$1.new" "$1" && exec sleep 600' _ "$WORK/flock.pid"
    flock_holder=$HOLDER
    start_modem_as exclusive
    exclusive=$PTY_PATH
    exclusive_modem=${HELPER_PIDS[-1]}
    hold "$WORK/excl.pid" /usr/bin/python3 -c '
import fcntl, os, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
fcntl.ioctl(fd, termios.TIOCEXCL)
with open(sys.argv[2] + ".new", "w") as f: f.write(str(os.getpid()))
os.rename(sys.argv[2] + ".new", sys.argv[2])
time.sleep(600)' "$exclusive" "$WORK/excl.pid"
    # The kernel does not say who set exclusive mode: both processes with the pty open are named.
    exclusive_users=$(printf '%s\n' "$exclusive_modem pty_modem" "$(<"$WORK/excl.pid") python3" |
      sort -n | awk '{ printf "%spid %s (%s)", (NR > 1 ? ", " : ""), $1, $2 }')
    start_modem_as locked
    locked=$PTY_PATH
    sleep 600 &
    HELPER_PIDS+=($!)
    live=$!
    LOCK_FILES+=("$(lock_file "$locked")")
    printf '%10d\n' "$live" >"$(lock_file "$locked")"
    start_modem_as stale
    stale=$PTY_PATH
    LOCK_FILES+=("$(lock_file "$stale")")
    printf 'not a pid\n' >"$(lock_file "$stale")"
    modems=(flocked exclusive locked stale)
    mapping=("1=$flocked" "2=$exclusive" "3=$locked" "4=$stale")
    expected=(
      "modemcheck: COM1 ($flocked): in use by pid $flock_holder (flock); left untouched"
      "modemcheck: COM2 ($exclusive): in exclusive use by another program (open in $exclusive_users); left untouched"
      "modemcheck: COM3 ($locked): in use by pid $live (sleep); left untouched"
      "modemcheck: COM4 ($stale): locked by a stale lock file: $(lock_file "$stale") names no process; left untouched (the lock file stays; remove it if no program uses the port)"
    )
    ;;
  files)
    mkdir "$WORK/directory"
    echo data >"$WORK/file"
    mkfifo "$WORK/fifo"
    cat "$WORK/fifo" >/dev/null &
    reader=$!
    HELPER_PIDS+=("$reader")
    mapping=("1=$WORK/missing" "2=$WORK/directory" "3=$WORK/file" "4=$WORK/fifo")
    expected=(
      "modemcheck: COM1 ($WORK/missing): no such device"
      "modemcheck: COM2 ($WORK/directory): not a terminal device (a directory); left untouched"
      "modemcheck: COM3 ($WORK/file): not a terminal device (a regular file); left untouched"
      "modemcheck: COM4 ($WORK/fifo): not a terminal device (a FIFO); left untouched"
    )
    ;;
  unprivileged)
    ((EUID == 0)) || { echo "SKIP: running the program as another user needs root"; exit 77; }
    start_modem_as closed
    closed=$PTY_PATH
    chmod 000 "$closed"
    start_modem_as grouped
    grouped=$PTY_PATH
    chmod 660 "$grouped"
    group_name=$(stat -c %G "$grouped")
    modems=(closed grouped)
    chmod 755 "$WORK"
    mapping=("1=$closed" "2=$grouped" "3=$WORK/missing" "4=$WORK/directory/missing")
    mkdir -m 700 "$WORK/directory"
    run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    expected=(
      "modemcheck: COM1 ($closed): permission denied: mode 000, owned by user root and group $group_name, does not let you read and write it"
      "modemcheck: COM2 ($grouped): permission denied: owned by group $group_name, which you are not in"
      "modemcheck: COM3 ($WORK/missing): no such device"
      "modemcheck: COM4 ($WORK/directory/missing): permission denied: a directory on the way to it may not be searched"
    )
    ;;
  *) fail "unknown group $group" ;;
esac

# No modem answers: one key for the table, one for the no-modem screen.
printf 'xy' >"$WORK/keys"
mapfile -t ports < <(com_ports "${mapping[@]}")
status=0
"${run_as[@]}" setsid --wait "$MODEMCHECK" "${ports[@]}" <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" ||
  status=$?
expect_equal "$status" 0 "exit status"
printf '%s\n' "${expected[@]}" >"$WORK/expected"
diff -u "$WORK/expected" "$WORK/err" >&2 || fail "the reasons on standard error differ"
grep -q "Modem Response" "$WORK/out" && fail "a response was read from a port that is not free"

for modem in "${modems[@]}"; do
  expect_equal "$(bytes_to_modem "$WORK/$modem.log")" 0 "writes that reached the $modem pty"
done
case $group in
  held)
    [[ -s $(lock_file "$stale") ]] || fail "the stale lock file was removed"
    ;;
  files)
    kill -0 "$reader" 2>/dev/null || fail "the FIFO's reader was released"
    ;;
esac
