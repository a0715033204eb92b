#!/usr/bin/env bash
# A hostile RFC 2217 server on COM2 (rfc2217_modem --flood=...), in front of a modem that answers
# at 1200 baud and up. CASE is one of
#   offers       the server offers an option over and over and never reads: broken Telnet, so
#                every open of COM2 fails at once and the probe keeps its timeline;
#   nops         the server serves the modem and floods IAC NOP between its answers: the modem is
#                found at its speeds and the probe keeps its timeline;
#   nops_signal  SIGTERM while the NOP flood goes on ends the run at once.
# Throughout, the program's memory stays small, and the run ends with the terminal restored.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
case_name=${TEST_ARGS[0]:?usage: $0 MODEMCHECK PTY_MODEM CASE}
# The server is built beside pty_modem.
RFC2217_MODEM=$(dirname "$PTY_MODEM")/rfc2217_modem
case $case_name in
  offers) flood=offers ;;
  nops | nops_signal) flood=nops ;;
  *) fail "unknown case '$case_name'" ;;
esac
# The probe of this modem on COM2 and nothing elsewhere takes this long behind a quiet server (the
# clock keeps it to the hundredth; the screen is read every 0.2 s).
PROBE_SECONDS=44.1
# The peak memory of a no-modem run is about 4 MiB; a flood answered into memory is gigabytes.
MEMORY_LIMIT_KIB=16384
# Built with the address sanitizer, the program starts with some 40 MiB of its shadow memory.
if ldd "$MODEMCHECK" 2>/dev/null | grep -q 'libasan'; then
  MEMORY_LIMIT_KIB=$((MEMORY_LIMIT_KIB + 65536))
fi

"$RFC2217_MODEM" --answers=1200,2400,9600 --flood="$flood" >"$WORK/server.port" \
  2>"$WORK/server.err" </dev/null &
HELPER_PIDS+=($!)
wait_for_file "$WORK/server.port" 10 || fail "rfc2217_modem did not start: $(<"$WORK/server.err")"
mapfile -t ports < <(com_ports 2="rfc2217://127.0.0.1:$(<"$WORK/server.port")")

peak_memory_kib() {
  sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$PROGRAM_PID/status"
}
cpu_seconds() {  # user + system time of the program
  local -a fields
  read -ra fields <"/proc/$PROGRAM_PID/stat"
  # The fields after the command name (which has no blanks here): utime and stime are 14 and 15.
  echo "scale=2; (${fields[13]} + ${fields[14]}) / $(getconf CLK_TCK)" | bc
}

started=$(date +%s.%N)
start_program 80 25 "${ports[@]}"
if [[ $case_name == nops_signal ]]; then
  wait_for_screen "Attempt to Initialize MODEM on COM 2: at  1200 Baud SUCCEEDED" 60
  # Into the pass at 2400 baud, while the flood comes in.
  sleep 1
  program_ended && fail "the program ended before the signal"
  signalled=$(date +%s.%N)
  kill -TERM "$PROGRAM_PID"
  wait_for_program_end 10
  ended=$(date +%s.%N)
  took=$(echo "$ended - $signalled" | bc)
  echo "SIGTERM to the end: $took s"
  (($(echo "$took < 2" | bc))) || fail "SIGTERM took $took s to end the run"
  expect_clean_end 143
  exit 0
fi

wait_for_screen "Press Any Key to Continue" "$PROBE_LIMIT"
probe=$(echo "$(date +%s.%N) - $started" | bc)
memory=$(peak_memory_kib)
cpu=$(cpu_seconds)
echo "probe $probe s (quiet server: $PROBE_SECONDS s), peak memory $memory KiB, CPU $cpu s"
if [[ $case_name == offers ]]; then
  expect_probe_table
else
  expect_probe_table 2:2 2:3 2:4
fi
((memory < MEMORY_LIMIT_KIB)) || fail "peak memory $memory KiB"
(($(echo "$probe < $PROBE_SECONDS + 2" | bc))) || fail "the probe took $probe s"
# A server that broke Telnet is dropped at once: nothing of its flood is read after that.
if [[ $case_name == offers ]]; then
  (($(echo "$cpu < 1" | bc))) || fail "the probe used $cpu s of CPU"
fi
kill -TERM "$PROGRAM_PID"
expect_clean_end 143
