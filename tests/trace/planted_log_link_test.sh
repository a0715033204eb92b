#!/usr/bin/env bash
# --log where another user has planted a symbolic link (made here as nobody, the tests running as
# root): in a sticky world-writable directory and in a directory whose group may write it, the
# link is not followed; the run stops as a usage error naming the link and its owner (status 2,
# or the UNKNOWN line and status 3 under --check) before any port is touched, and the link's
# target, a root-only file, is left as it was. The user's own link keeps working.
set -u
program=$1
fixture=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
if [[ $(id -u) != 0 ]] || ! command -v setpriv >/dev/null; then
  echo "needs root and setpriv to plant links as another user"
  exit 77
fi
work=$(mktemp -d /tmp/mc-planted-link.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
if ! as_nobody true 2>/dev/null; then
  echo "cannot act as nobody here"
  exit 77
fi
away=(--com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4)

printf 'root only\n' >"$work/secret"
chmod 600 "$work/secret"
mkdir -m 1777 "$work/sticky"
mkdir -m 775 "$work/group"
chgrp nogroup "$work/group"
mkdir -m 2775 "$work/theirs"
chown nobody:nogroup "$work/theirs"
for place in sticky group theirs; do
  as_nobody ln -s "$work/secret" "$work/$place/modemcheck.log" || fail "nobody could not plant in $place"
done

for place in sticky group theirs; do
  link="$work/$place/modemcheck.log"
  reason="cannot create the log file '$link': '$link' is a symbolic link owned by nobody (uid 65534) in a directory others may write; it is not followed"
  # --simulate as well: the refusal comes before even the simulated modem is set up.
  stdout=$("$program" "${away[@]}" --simulate --log="$link" 2>"$work/err" </dev/null); status=$?
  [[ $status == 2 ]] || fail "$place: exits $status, not 2"
  [[ -z $stdout ]] || fail "$place: wrote '$stdout' on standard output"
  [[ $(head -n 1 "$work/err") == "modemcheck: $reason" ]] || fail "$place: says '$(<"$work/err")'"

  stdout=$("$program" "${away[@]}" --check --log="$link" 2>"$work/err" </dev/null); status=$?
  [[ $status == 3 ]] || fail "$place --check: exits $status, not 3"
  # The plugin's text carries no ';', which Nagios would show as ':'.
  [[ $stdout == "MODEM UNKNOWN - ${reason//;/,}" ]] || fail "$place --check: says '$stdout'"
  [[ -z $(<"$work/err") ]] || fail "$place --check: wrote '$(<"$work/err")' on standard error"
done
[[ $(<"$work/secret") == "root only" ]] || fail "the planted links' target was written: $(<"$work/secret")"

# The user's own link to this month's log: the replay of a recorded run is logged through it.
mkdir "$work/mine" "$work/mine/logs"
ln -s logs/2026-12.log "$work/mine/current.log"
(cd "$work/mine" && "$program" --replay="$fixture" --log=current.log </dev/null >/dev/null 2>&1)
[[ -L $work/mine/current.log ]] || fail "the user's own link was replaced"
grep -q ' start modemcheck ' "$work/mine/logs/2026-12.log" || fail "nothing was logged through the user's own link"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "planted links are refused and the user's own link is followed"
