#!/usr/bin/env bash
# A run whose log fills the disk stops inside a line; the next run into the same log begins on a
# line of its own, and the replay of the log takes that run, telling that the torn line before
# it was skipped. The disk is a small tmpfs in a private mount namespace.
set -u
program=$1
fixture=$2
if [[ ${MC_IN_NAMESPACE:-} != 1 ]]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "needs a private mount namespace (root)"
    exit 77
  fi
  MC_IN_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/mc-full-disk.XXXXXX")
trap 'umount "$work/disk" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/disk"
mount -t tmpfs -o size=64k tmpfs "$work/disk" || { echo "cannot mount a tmpfs"; exit 77; }
log=$work/disk/run.log

# Fill the disk, then give back two pages: the first run's log fills them and stops inside a line.
dd if=/dev/zero of="$work/disk/filler" bs=4096 2>/dev/null
truncate -s "-8192" "$work/disk/filler"
"$program" --replay="$fixture" --log="$log" </dev/null >/dev/null 2>"$work/first.err"
grep -q "No space left on device" "$work/first.err" ||
  fail "the first run did not tell that its log filled the disk: $(<"$work/first.err")"
[[ -s $log && $(tail -c 1 "$log" | od -An -c | tr -d ' ') != '\n' ]] ||
  fail "the first run's log does not end inside a line"
torn=$(wc -l <"$log")
torn=$((torn + 1))

rm "$work/disk/filler"
"$program" --replay="$fixture" --log="$log" </dev/null >"$work/second.out" 2>/dev/null
[[ $(sed -n "$((torn + 1))p" "$log") =~ ^\ *[0-9.]+\ run=[0-9a-f]+\ start\ modemcheck\  ]] ||
  fail "the second run does not begin on a line of its own: $(sed -n "$((torn + 1))p" "$log")"

status=0
"$program" --replay="$log" </dev/null >"$work/replay.out" 2>"$work/replay.err" || status=$?
[[ $status == 0 ]] || fail "the replay of the log exits $status: $(<"$work/replay.err")"
grep -qF "modemcheck: $log:$torn: note: the line before this run was cut off" "$work/replay.err" ||
  fail "the replay does not note the torn line $torn: $(<"$work/replay.err")"
cmp -s "$work/second.out" "$work/replay.out" || fail "the replay does not print what the second run did"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "a run after a torn line replays"
