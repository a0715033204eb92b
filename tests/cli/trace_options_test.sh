#!/usr/bin/env bash
# --log and --replay on files they cannot use: status 2 with one line naming the file (and, for
# a log, the line where it stops being one), nothing on standard output, before any terminal or
# port is touched, and no file left behind.
set -u
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/mc-trace-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT

away=(--com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4)
header='     0.000 start modemcheck 1.0.0 format=1
     0.010 options
     0.020 clock day-seconds=43200.000000 local=12:00:00
     0.030 screen 80x25 output=plain
     0.040 keys stream
     0.050 port COM1 none
     0.060 port COM2 none
     0.070 port COM3 none
     0.080 port COM4 none'
printf '%s\n' "$header" >"$work/cut.log"
printf '%s\n   1.000 COM1 open 300 8N1 handshake=none ok\n' "$header" >"$work/empty-port.log"
printf 'hello\n' >"$work/text.log"
printf '%s\n   1.000 end status=0' "$header" >"$work/no-line-end.log"
mkdir "$work/dir"
mkfifo "$work/fifo"
mknod "$work/disk" b 7 250
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/socket"
# Reads the FIFO $1 into $2 in the background: open (without waiting for a writer) before this
# returns, then everything until its writer is done.
read_fifo() {
  python3 -c '
import os, select, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
open(sys.argv[2], "wb").close()
got = b""
end = time.monotonic() + 20
while time.monotonic() < end:
    select.select([fd], [], [], 0.1)
    try:
        chunk = os.read(fd, 65536)
    except BlockingIOError:
        continue
    if chunk:
        got += chunk
    elif got:
        break
    else:
        time.sleep(0.01)
open(sys.argv[2], "wb").write(got)
' "$1" "$2" &
  reader=$!
  for _ in $(seq 200); do [[ -e $2 ]] && return; sleep 0.05; done
}

while IFS='|' read -r args expected; do
  args=${args//@/$work}
  expected=${expected//@/$work}
  read -ra words <<<"$args"
  stdout=$("$program" "${away[@]}" "${words[@]}" 2>"$work/err" </dev/null); status=$?
  first=$(head -n 1 "$work/err")
  [[ $status == 2 ]] || fail "'$args' exits $status"
  [[ -z $stdout ]] || fail "'$args' wrote to standard output"
  [[ $first == "modemcheck: $expected" ]] || fail "'$args' says '$first', not '$expected'"
done <<'CASES'
--log=|option '--log=' needs a file name
--replay|option '--replay' needs a file name
--simulate --log=@/missing/run.log|cannot create the log file '@/missing/run.log': No such file or directory
--simulate --log=@/dir|cannot create the log file '@/dir': a directory
--simulate --log=@/fifo|cannot create the log file '@/fifo': a FIFO with no reader
--simulate --log=@/disk|cannot create the log file '@/disk': a block device
--simulate --log=@/socket|cannot create the log file '@/socket': a socket
--replay=@/none.log|cannot read the log '@/none.log': No such file or directory
--replay=@/dir|cannot read the log '@/dir': not a regular file
--replay=/dev/null|cannot read the log '/dev/null': not a regular file
--replay=@/text.log|@/text.log:1: not a modemcheck log: no line starts a run
--replay=@/cut.log|@/cut.log:10: the log ends before the run's end record: it was cut off (a crash, a full disk, or a copy of part of it)
--replay=@/no-line-end.log|@/no-line-end.log:10: the last line has no line end: the log was cut off inside it
--replay=@/empty-port.log|@/empty-port.log:10: COM1 has nothing behind it, yet a record
--replay=@/cut.log --simulate|options '--replay' and '--simulate' cannot be combined
CASES
[[ -e "$work/missing" ]] && fail "a directory was created for the log"

# A log that cannot be created leaves a replay's file and the terminal alone too.
"$program" --replay="$work/cut.log" --log="$work/dir" </dev/null >/dev/null 2>&1
[[ $? == 2 ]] || fail "--log to a directory beside --replay does not exit 2"

# A character device and a FIFO with a reader are written through as they are: the null device
# stays one, and the reader gets the whole run.
short=("${away[@]}" --simulate --batch --port=2 --timeout=1)
mknod "$work/null" c 1 3
mode=$(stat -c %a "$work/null")
"$program" "${short[@]}" --log="$work/null" </dev/null >/dev/null 2>"$work/err"
[[ $? == 7 ]] || fail "--log to a null device: $(<"$work/err")"
[[ -c $work/null && $(stat -c %a "$work/null") == "$mode" ]] || fail "the null device was replaced: $(ls -l "$work/null")"
read_fifo "$work/fifo" "$work/from-fifo"
"$program" "${short[@]}" --log="$work/fifo" </dev/null >/dev/null 2>"$work/err"
[[ $? == 7 ]] || fail "--log to a FIFO with a reader: $(<"$work/err")"
wait "$reader"
[[ -p $work/fifo ]] || fail "the FIFO was replaced"
[[ $(head -n 1 "$work/from-fifo") =~ \ start\ modemcheck\  && $(tail -n 1 "$work/from-fifo") =~ \ end\ status=7$ ]] ||
  fail "the FIFO's reader did not get the whole run: $(head -n 1 "$work/from-fifo") ... $(tail -n 1 "$work/from-fifo")"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all trace option cases passed"
