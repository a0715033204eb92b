#!/usr/bin/env bash
# A run whose standard output is a pipe draws its screen on the controlling terminal: it opens
# /dev/tty once for the whole run, not once to measure it and again to draw on it.
set -u
program=$1
command -v strace >/dev/null || { echo "skipped: strace missing"; exit 77; }
command -v script >/dev/null || { echo "skipped: script missing"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/mc-display.XXXXXX")
trap 'rm -rf "$work"' EXIT
away="--com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4"
# script gives the run a terminal of its own as the controlling terminal.
script -qec "strace -f -qq -e trace=openat -o $work/trace $program $away --batch </dev/null | cat >/dev/null" \
  /dev/null </dev/null >/dev/null 2>&1
opens=$(grep -c '"/dev/tty"' "$work/trace")
if [[ $opens != 1 ]]; then
  echo "FAIL: the run opens /dev/tty $opens times"
  grep '"/dev/tty"' "$work/trace"
  exit 1
fi
echo "/dev/tty is opened once"
