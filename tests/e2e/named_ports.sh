#!/usr/bin/env bash
# Naming one port is choosing it: with --com1 alone the default devices of COM2..COM4 are never
# looked at, let alone opened, and without --verbose standard error stays quiet about them.
# Runs in a private mount namespace with a spare pty bound over /dev/ttyS0, so that even a
# regression could not reach this machine's console; strace shows every file the program names
# (the leak checker of a sanitizer build cannot run under it, and is turned off).
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
unshare -m true 2>/dev/null || { echo "SKIP: no private mount namespace"; exit 77; }

start_pty_modem --log="$WORK/spare.log"
spare=$PTY_PATH
rm -f "$WORK/pty.path"
# Silent at every speed: the probe ends at the no-modem screen.
start_pty_modem --answers=115200 --log="$WORK/modem.log"
modem=$PTY_PATH

printf 'xy' >"$WORK/keys"
status=0
# shellcheck disable=SC2016
unshare -m --propagation private bash -c '
  if [[ -e /dev/ttyS0 ]]; then mount --bind "$1" /dev/ttyS0 || exit 99; fi
  shift
  exec "$@"' _ "$spare" \
  strace -f -qq -e trace=%file -o "$WORK/trace" \
  env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  setsid --wait "$MODEMCHECK" --com1="$modem" <"$WORK/keys" >"$WORK/out" 2>"$WORK/err" ||
  status=$?
expect_equal "$status" 0 "exit status"
[[ -s $WORK/err ]] && fail "standard error not empty: $(<"$WORK/err")"

tr -d '\r' <"$WORK/out" >"$WORK/lines"
{
  for port in 2 3 4; do
    echo "Attempt to Initialize MODEM on COM $port: at  300 Baud FAILED !!"
  done
  echo "No MODEM found that responds to HAYES AT commands"
} >"$WORK/expected"
expect_lines_in_order "$WORK/lines" "$WORK/expected"
grep -q "$modem" "$WORK/trace" || fail "the trace does not show the named port being used"
if grep -E '/dev/ttyS[1-3]' "$WORK/trace" >&2; then
  fail "a default device of a port not named was looked at"
fi
# The console guard looks up the console's number by its name; nothing else may touch it.
if grep -E '/dev/ttyS0' "$WORK/trace" | grep -vE '^[0-9]+ +(newfstatat|stat|lstat|statx)\(' >&2; then
  fail "the console device was used beyond a stat"
fi
expect_equal "$(bytes_to_modem "$WORK/spare.log")" 0 "writes that reached the spare pty"
[[ $(bytes_to_modem "$WORK/modem.log") -gt 0 ]] || fail "the named port got no AT"
