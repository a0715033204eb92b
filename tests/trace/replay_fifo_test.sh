#!/usr/bin/env bash
# --replay of a name that is not a regular file is refused after a look at it, without an open:
# a writer blocked on a FIFO stays blocked (opening the FIFO to read would release it into a
# broken pipe), also when the name is a link to the FIFO.
set -u
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/mc-replay-fifo.XXXXXX")
writer=
trap '[[ -n $writer ]] && kill "$writer" 2>/dev/null; rm -rf "$work"' EXIT
away=(--com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4)

mkfifo "$work/fifo"
ln -s fifo "$work/link-to-fifo"
# The writer blocks in its open until a reader opens the FIFO, then says so.
bash -c 'exec 3>"$1" && echo released >"$2"' _ "$work/fifo" "$work/released" &
writer=$!

for name in fifo link-to-fifo; do
  "$program" "${away[@]}" --replay="$work/$name" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  [[ $status == 2 ]] || fail "$name: exits $status, not 2"
  expected="modemcheck: cannot read the log '$work/$name': not a regular file"
  [[ $(<"$work/err") == "$expected" ]] || fail "$name: says '$(<"$work/err")'"
done
# Were the FIFO opened, the writer would have written its line at once.
for _ in 1 2 3 4 5; do
  [[ -e $work/released ]] && break
  sleep 0.1
done
[[ -e $work/released ]] && fail "the replay opened the FIFO and released its writer"
kill -0 "$writer" 2>/dev/null || fail "the writer is no longer blocked on the FIFO"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "a FIFO is refused without being opened"
