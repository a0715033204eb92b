#!/usr/bin/env bash
# --report, --metrics and --log to what is not a regular file: a character device and a FIFO are
# written through and stay what they were; standard output and standard error under their /proc
# names are those streams; a directory, a socket and a block device are refused before the run.
# Every node is made here, in a scratch directory: never the machine's own.
set -u
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/mc-output-places.XXXXXX")
trap 'rm -rf "$work"' EXIT
# No modem anywhere: each run ends at once (status 3 in --batch, CRITICAL under --check).
away=(--com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4)

mknod "$work/null" c 1 3
chmod 0666 "$work/null"
mkfifo "$work/fifo"
mkdir "$work/dir"
mknod "$work/disk" b 7 250
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/socket"
ln -s /proc/self/fd/1 "$work/stdout"
ln -s /proc/self/fd/2 "$work/stderr"
ln -s null "$work/link-to-null"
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
node() { stat -c '%F %i %t:%T %a' "$1"; }

# All three outputs into one null device, through a link of ours too: it stays that device.
before=$(node "$work/null")
"$program" "${away[@]}" --batch --report="$work/null" --metrics="$work/link-to-null" \
  --log="$work/null" </dev/null >/dev/null 2>"$work/err"
status=$?
[[ $status == 3 ]] || fail "the outputs to a null device: status $status: $(<"$work/err")"
[[ $(node "$work/null") == "$before" ]] || fail "the null device became $(node "$work/null")"
[[ -L $work/link-to-null ]] || fail "the link to the null device was replaced"
[[ -z $(ls -A "$work" | grep '^\.') ]] || fail "a temporary file was left: $(ls -A "$work")"

# A FIFO with a reader gets the whole report; the FIFO stays.
read_fifo "$work/fifo" "$work/from-fifo"
"$program" "${away[@]}" --batch --report="$work/fifo" </dev/null >/dev/null 2>"$work/err"
status=$?
wait
[[ $status == 3 ]] || fail "the report to a FIFO with a reader: status $status: $(<"$work/err")"
[[ -p $work/fifo ]] || fail "the FIFO was replaced"
python3 -c 'import json, sys; assert json.load(open(sys.argv[1]))["exit_status"] == 3' \
  "$work/from-fifo" 2>/dev/null || fail "the FIFO's reader did not get the report: $(head -c 200 "$work/from-fifo")"

# A FIFO with no reader: the report and the metrics are not written (4; UNKNOWN under --check),
# the run is not held; a log there cannot be opened, so the run does not start (2).
while IFS='|' read -r mode option status expected; do
  read -ra words <<<"$mode"
  stdout=$(timeout 20 "$program" "${away[@]}" "${words[@]}" "$option=$work/fifo" </dev/null 2>"$work/err")
  got=$?
  [[ $got == "$status" ]] || fail "$mode $option to a FIFO with no reader: status $got, not $status"
  [[ "$stdout$(<"$work/err")" == *"$expected"* ]] ||
    fail "$mode $option to a FIFO with no reader says: $stdout$(<"$work/err")"
  [[ -p $work/fifo ]] || fail "$mode $option replaced the FIFO"
done <<CASES
--batch|--report|4|cannot write the report '$work/fifo': the FIFO has no reader
--batch|--metrics|4|cannot write the metrics file '$work/fifo': the FIFO has no reader
--check|--report|3|MODEM UNKNOWN - cannot write the report '$work/fifo': the FIFO has no reader
--batch|--log|2|cannot create the log file '$work/fifo': a FIFO with no reader
--check|--log|3|MODEM UNKNOWN - cannot create the log file '$work/fifo': a FIFO with no reader
CASES

# Refused before the run, under --check as its UNKNOWN line.
while IFS='|' read -r mode option name status expected; do
  read -ra words <<<"$mode"
  stdout=$("$program" "${away[@]}" "${words[@]}" "$option=$work/$name" </dev/null 2>"$work/err")
  got=$?
  [[ $got == "$status" ]] || fail "$mode $option=$name: status $got, not $status"
  [[ "$stdout$(<"$work/err")" == *"$expected"* ]] ||
    fail "$mode $option=$name says: $stdout$(<"$work/err")"
done <<CASES
--batch|--report|dir|2|modemcheck: '$work/dir' is a directory
--batch|--metrics|socket|2|modemcheck: '$work/socket' is a socket
--batch|--report|disk|2|modemcheck: '$work/disk' is a block device
--check|--metrics|disk|3|MODEM UNKNOWN - '$work/disk' is a block device
--batch|--log|socket|2|cannot create the log file '$work/socket': a socket
--batch|--log|disk|2|cannot create the log file '$work/disk': a block device
--check|--report|stdout|3|MODEM UNKNOWN - --check and --report=- both write to standard output
--batch|--metrics|stdout|2|option '--metrics' needs a file name, not standard output
--check|--log|stdout|3|--check and --log=$work/stdout both write to standard output
CASES
[[ -S $work/socket && -b $work/disk && -d $work/dir ]] || fail "a refused node was replaced"

# Standard output under a name of its own is standard output, as "-": it carries the report
# alone. Standard error takes the log, and stays the stream it was (a file here).
"$program" "${away[@]}" --batch --report="$work/stdout" </dev/null >"$work/out.json" 2>"$work/err"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/out.json" 2>/dev/null ||
  fail "standard output under its /proc name is not the report alone: $(head -c 200 "$work/out.json")"
"$program" "${away[@]}" --batch --log="$work/stderr" </dev/null >/dev/null 2>"$work/log-on-stderr"
grep -q ' run=[0-9a-f]* end status=3$' "$work/log-on-stderr" ||
  fail "the log to standard error: $(tail -n 2 "$work/log-on-stderr")"
[[ -L $work/stderr && -L $work/stdout ]] || fail "a link to a descriptor was replaced"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "every output place is written through or refused as it should be"
