#!/usr/bin/env bash
# Every output of a run states one status: the exit, the --check line, the report's exit_status,
# the metrics' modemcheck_exit_status and the log's end record agree, also when the run timed out,
# when standard output failed, and when a file could not be written at the end (a full file
# system: a small tmpfs in a mount namespace of its own).
set -u
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
away=(--com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4)
work=$(mktemp -d "${TMPDIR:-/tmp}/mc-status.XXXXXX")
trap 'rm -rf "$work"' EXIT
mknod "$work/full" c 1 7

stated() {  # DIR: the statuses the report, the metrics and the log state, one line
  local dir=$1 report=- metrics=- log=-
  [[ -f $dir/r.json ]] && report=$(sed -nE 's/^ *"exit_status": ([0-9]+),?$/\1/p' "$dir/r.json")
  # One series per port given when no modem was tested: every one of them states the status.
  [[ -f $dir/m.prom ]] &&
    metrics=$(sed -nE 's/^modemcheck_exit_status\{.*\} ([0-9]+)$/\1/p' "$dir/m.prom" | sort -u | paste -sd,)
  [[ -f $dir/run.log ]] && log=$(sed -nE 's/.* end status=([0-9]+)$/\1/p' "$dir/run.log" | tail -1)
  echo "$report $metrics $log"
}

# NAME|EXPECTED EXIT|EXPECTED "REPORT METRICS LOG"|OPTIONS (@ is the row's directory; a silent
# pseudo-terminal is COM1 where SILENT is said)
while IFS='|' read -r name expected expected_stated options; do
  dir=$work/$name
  mkdir "$dir"
  read -ra words <<<"${options//@/$dir}"
  status=0
  case $name in
    silent-*)
      python3 -c '
import os, pty, subprocess, sys
master, slave = pty.openpty()
sys.exit(subprocess.call([sys.argv[1], "--com1=" + os.ttyname(slave)] + sys.argv[2:]))' \
        "$program" --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4 "${words[@]}" \
        </dev/null >"$dir/out" 2>"$dir/err" || status=$?
      ;;
    *-full-stdout)
      "$program" "${away[@]}" "${words[@]}" </dev/null >"$work/full" 2>"$dir/err" || status=$? ;;
    *) "$program" "${away[@]}" "${words[@]}" </dev/null >"$dir/out" 2>"$dir/err" || status=$? ;;
  esac
  [[ $status == "$expected" ]] || fail "$name exits $status, not $expected: $(cat "$dir/err")"
  got=$(stated "$dir")
  [[ $got == "$expected_stated" ]] || fail "$name states '$got' (report metrics log), not '$expected_stated'"
done <<'ROWS'
check-no-modem|2|2 2 2|--check --log=@/run.log --report=@/r.json --metrics=@/m.prom
batch-no-modem|3|3 3 3|--batch --log=@/run.log --report=@/r.json --metrics=@/m.prom
silent-check-timeout|3|3 3 3|--check --timeout=3 --log=@/run.log --report=@/r.json --metrics=@/m.prom
silent-batch-timeout|7|7 7 7|--batch --timeout=3 --log=@/run.log --report=@/r.json --metrics=@/m.prom
batch-full-stdout|5|5 5 5|--batch --log=@/run.log --report=@/r.json --metrics=@/m.prom
interactive-full-stdout|1|1 1 1|--log=@/run.log --report=@/r.json --metrics=@/m.prom
ROWS
# A replay exits with whether it agrees, and its line tells what the recorded run found.
for row in check-no-modem:CRITICAL silent-check-timeout:UNKNOWN; do
  name=${row%%:*}
  status=0
  line=$("$program" --replay="$work/$name/run.log" 2>/dev/null </dev/null) || status=$?
  [[ $status == 0 && $line == "MODEM ${row#*:} - "* ]] ||
    fail "the replay of $name exits $status and says '$line'"
done
grep -q '"end": "output failed"' "$work/batch-full-stdout/r.json" ||
  fail "a run whose standard output failed is not reported as such: $(grep '"end"' "$work/batch-full-stdout/r.json")"

# A file that cannot be written at the end changes what the others state; a lost log makes a
# --check UNKNOWN. The full file system is a 16 KiB tmpfs filled before the run.
if unshare -m true 2>/dev/null; then
  full_fs() {  # DIR COMMAND...: runs it with DIR/disk a full tmpfs
    local dir=$1
    shift
    mkdir "$dir/disk"
    unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs "$0/disk" &&
      { dd if=/dev/zero of="$0/disk/fill" bs=4k 2>/dev/null; "$@"; }' "$dir" "$@"
  }
  dir=$work/batch-lost-files
  mkdir "$dir"
  status=0
  full_fs "$dir" "$program" "${away[@]}" --batch --log="$dir/run.log" --report="$dir/disk/r.json" \
    --metrics="$dir/disk/m.prom" </dev/null >/dev/null 2>"$dir/err" || status=$?
  [[ $status == 4 ]] || fail "a batch run whose report and metrics were lost exits $status"
  [[ $(stated "$dir") == "- - 4" ]] || fail "a batch run whose files were lost states '$(stated "$dir")'"

  dir=$work/check-lost-log
  mkdir "$dir"
  status=0
  full_fs "$dir" "$program" "${away[@]}" --check --log="$dir/disk/run.log" --report="$dir/r.json" \
    </dev/null >"$dir/out" 2>"$dir/err" || status=$?
  [[ $status == 3 ]] || fail "a --check whose log was lost exits $status: $(cat "$dir/out")"
  [[ $(cat "$dir/out") == "MODEM UNKNOWN - the log lacks everything from its line 1 on: No space left on device" ]] ||
    fail "a --check whose log was lost says '$(cat "$dir/out")'"
  [[ $(stated "$dir") == "3 - -" ]] || fail "a --check whose log was lost states '$(stated "$dir")'"
else
  echo "SKIP: the full-file-system rows need a mount namespace (run as root)"
fi

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "every output states the run's status"
