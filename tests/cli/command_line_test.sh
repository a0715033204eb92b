#!/usr/bin/env bash
# The command line: help and version on standard output with status 0; anything else wrong is one
# line saying what is wrong and one pointing at --help on standard error, status 2, before any
# terminal or port is touched.
set -u
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$("$program" --help 2>/dev/null); status=$?
[[ $status == 0 ]] || fail "--help exits $status"
for option in --com1= --com2= --com3= --com4= --simulate --batch --port= --report= --verbose --check --help --version; do
  [[ $out == *"$option"* ]] || fail "--help does not name $option"
done

out=$("$program" --version 2>/dev/null); status=$?
[[ $status == 0 && $out =~ ^modemcheck\ [0-9]+\.[0-9]+ ]] || fail "--version gives '$out' ($status)"
[[ $out == *$'\nLicense MIT: '* ]] || fail "--version names no license: '$out'"

# The short forms say exactly what the long ones say.
for pair in "-h --help" "-V --version"; do
  read -r short long <<<"$pair"
  [[ $("$program" "$short" 2>&1) == "$("$program" "$long" 2>&1)" ]] || fail "$short is not $long"
done

# Wrong command lines; none may reach a device, so every port is mapped away as well.
away=(--com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4)
while IFS='|' read -r args expected; do
  read -ra words <<<"$args"
  stdout=$("$program" "${away[@]}" "${words[@]}" 2>/tmp/mc-cli-err.$$ </dev/null); status=$?
  stderr=$(cat /tmp/mc-cli-err.$$)
  [[ $status == 2 ]] || fail "'$args' exits $status"
  [[ -z $stdout ]] || fail "'$args' wrote to standard output"
  first=${stderr%%$'\n'*}
  [[ $first == "modemcheck: $expected" ]] || fail "'$args' says '$first'"
  [[ $stderr == "$first"$'\n'"Try 'modemcheck --help' for more information." ]] ||
    fail "'$args' writes '$stderr', not the error and the line pointing at --help"
done <<'CASES'
--bogus|unknown option '--bogus'
-x|unknown option '-x'
--com1|option '--com1' needs a device path
--com2=|option '--com2=' needs a device path
extra|unexpected argument 'extra'
--simulate=yes|option '--simulate' takes only 'dial-tone', 'no-line', 'busy' or 'blind'
--line-test=yes|option '--line-test' takes no value
--help=1|option '--help' takes no value
--verbose=yes|option '--verbose' takes no value
--simulate --simulate|option '--simulate' given twice
--version --version|option '--version' given twice
--com3=/nonexistent/again|option '--com3' given twice
--batch=yes|option '--batch' takes no value
--batch --port=5|option '--port' needs a port number 1..4
--batch --port=0|option '--port' needs a port number 1..4
--batch --port=12|option '--port' needs a port number 1..4
--batch --port=|option '--port' needs a port number 1..4
--batch --port|option '--port' needs a port number 1..4
--port=2|option '--port' needs --batch or --check
--timeout=30|option '--timeout' needs --batch or --check
--batch --timeout=0|option '--timeout' needs seconds from 1 to 86400
--batch --timeout=86401|option '--timeout' needs seconds from 1 to 86400
--batch --timeout=ten|option '--timeout' needs seconds from 1 to 86400
--batch --timeout=|option '--timeout' needs seconds from 1 to 86400
--batch --timeout|option '--timeout' needs seconds from 1 to 86400
--batch --timeout=5 --timeout=6|option '--timeout' given twice
--answer-wait=0|option '--answer-wait' needs whole seconds from 1 to 255
--answer-wait=256|option '--answer-wait' needs whole seconds from 1 to 255
--answer-wait=5.5|option '--answer-wait' needs whole seconds from 1 to 255
--answer-wait=-5|option '--answer-wait' needs whole seconds from 1 to 255
--answer-wait|option '--answer-wait' needs whole seconds from 1 to 255
--metrics=|option '--metrics' needs a file name
--metrics|option '--metrics' needs a file name
--batch --metrics=-|option '--metrics' needs a file name, not -
--ports=manual|option '--ports' takes only 'auto'
--ports=|option '--ports' takes only 'auto'
--ports|option '--ports' needs 'auto'
--list=all|option '--list' takes only 'json'
--identify=yes|option '--identify' takes no value
--ports=auto --ports=auto|option '--ports' given twice
--report=|option '--report' needs a file name (- for standard output)
--report|option '--report' needs a file name (- for standard output)
--rep=x|option '--rep' is ambiguous: it may be --report or --replay
-- --help|unexpected argument '--help'
CASES

# The word after --com4 is COM4's device, even when it reads --check: no plugin form then.
stdout=$("$program" --com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4 --check \
  --bogus 2>/tmp/mc-cli-err.$$ </dev/null); status=$?
[[ $status == 2 && -z $stdout && $(head -n 1 /tmp/mc-cli-err.$$) == "modemcheck: unknown option '--bogus'" ]] ||
  fail "--com4 --check --bogus exits $status, writes '$stdout' and says '$(cat /tmp/mc-cli-err.$$)'"

# Text from the command line is shown escaped: printable ASCII as it is, other bytes as \xHH.
while IFS='|' read -r arg expected; do
  arg=$(printf '%b' "$arg")
  "$program" "${away[@]}" "$arg" 2>/tmp/mc-cli-err.$$ </dev/null >/dev/null; status=$?
  first=$(head -n 1 /tmp/mc-cli-err.$$)
  [[ $status == 2 && $first == "modemcheck: $expected" ]] ||
    fail "$(printf '%q' "$arg") exits $status and says '$first'"
done <<'CASES'
--\e[2J\e]0;x\a|unknown option '--\x1B[2J\x1B]0;x\x07'
caf\xc3\xa9|unexpected argument 'caf\xC3\xA9'
a\tb\x7f|unexpected argument 'a\x09b\x7F'
CASES

# A report that cannot be written is found before the run: what is wrong and the help line, as for
# every other fault of the command line; status 2, nothing created.
scratch=$(mktemp -d)
while IFS='|' read -r target expected; do
  target=$(printf '%b' "${target//@/$scratch}")
  "$program" "${away[@]}" --report="$target" 2>/tmp/mc-cli-err.$$ </dev/null >/dev/null; status=$?
  stderr=$(cat /tmp/mc-cli-err.$$)
  [[ $status == 2 && $stderr == "modemcheck: ${expected//@/$scratch}"$'\n'"Try 'modemcheck --help' for more information." ]] ||
    fail "--report=$(printf '%q' "$target") exits $status and says '$stderr'"
done <<'CASES'
@/missing/report.json|cannot create the report '@/missing/report.json': No such file or directory
@|'@' is a directory
@/|'@/' names no file
@/\e[2J/r.json|cannot create the report '@/\x1B[2J/r.json': No such file or directory
CASES
[[ -z $(ls -A "$scratch") ]] || fail "a refused report left files behind: $(ls -A "$scratch")"
# The metrics file and the log are refused the same way.
for option in --metrics --log; do
  "$program" "${away[@]}" "$option=$scratch/missing/file" 2>/tmp/mc-cli-err.$$ </dev/null >/dev/null
  status=$?
  [[ $status == 2 && $(tail -n 1 /tmp/mc-cli-err.$$) == "Try 'modemcheck --help' for more information." ]] ||
    fail "$option to a missing directory exits $status and says '$(cat /tmp/mc-cli-err.$$)'"
done
rm -rf "$scratch"

# With --check the monitoring system reads what went wrong on standard output, status 3.
while IFS='|' read -r args expected; do
  read -ra words <<<"$args"
  stdout=$("$program" "${away[@]}" "${words[@]}" 2>/dev/null </dev/null); status=$?
  [[ $status == 3 && $stdout == "MODEM UNKNOWN - $expected" ]] ||
    fail "'$args' exits $status and writes '$stdout'"
done <<'CASES'
--check --bogus|unknown option '--bogus'
--check --port=7|option '--port' needs a port number 1..4
--check --report=-|--check and --report=- both write to standard output
--check --report=/nonexistent/dir/r.json|cannot create the report '/nonexistent/dir/r.json': No such file or directory
--check=1|option '--check' takes no value
--check --timeout=0|option '--timeout' needs seconds from 1 to 86400
--check --metrics=-|option '--metrics' needs a file name, not -
--check --metrics=/nonexistent/dir/m.prom|cannot create the metrics file '/nonexistent/dir/m.prom': No such file or directory
CASES

# A check that names no port (an engine leaves out an argument whose macro is empty) says so and
# opens nothing. It runs where /dev is an empty file system of its own, so that no device of
# the machine could be reached even if it tried, and under strace, which shows what it opened.
if ((EUID == 0)) && command -v strace >/dev/null && unshare -m true 2>/dev/null; then
  trace=$(mktemp)
  # The sanitizers' leak checker cannot work under strace; every other run here still checks.
  # shellcheck disable=SC2016
  stdout=$(ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 unshare -m --propagation private bash -c \
    'mount -t tmpfs none /dev && exec strace -f -qq -e trace=open,openat -o "$2" "$1" --check -t 20' \
    _ "$program" "$trace" 2>/tmp/mc-cli-err.$$ </dev/null); status=$?
  [[ $status == 3 && $stdout == "MODEM UNKNOWN - name the modem's port (--com1=DEVICE .. --com4=DEVICE, or --ports=auto)" ]] ||
    fail "--check without a port exits $status and writes '$stdout'"
  [[ -s /tmp/mc-cli-err.$$ ]] && fail "--check without a port says on standard error: $(cat /tmp/mc-cli-err.$$)"
  grep -q '"/dev/' "$trace" && fail "--check without a port opened: $(grep '"/dev/' "$trace")"
  rm -f "$trace"
else
  echo "note: --check without a port not run (needs root, strace and a mount namespace)"
fi

# --help and --version must know that their text was written.
for option in --help --version --list --list=json; do
  "$program" "${away[@]}" "$option" >/dev/full 2>/tmp/mc-cli-err.$$; status=$?
  [[ $status == 1 ]] || fail "$option on a full device exits $status"
  [[ $(cat /tmp/mc-cli-err.$$) == "modemcheck: write error: No space left on device" ]] ||
    fail "$option on a full device says '$(cat /tmp/mc-cli-err.$$)'"
done
rm -f /tmp/mc-cli-err.$$
((failures == 0)) && echo "all command line cases pass"
exit $((failures > 0))
