# shellcheck shell=bash
# What the engine tests need to see each state of the check in an engine: the shipped files
# installed as an administrator installs them, and four modems, one per state.
# A script sources lib.sh, then this file.

# The scripts that source this file read its variables.
# shellcheck disable=SC2034

# Installs the build into WORK/prefix with `cmake --install`, so that the engines' files name
# the program there. The shipped commands name COM1 alone; the program installed is a small
# wrapper that maps the other three ports to paths that do not exist, then runs the program
# under test.
install_shipped_files() {  # CMAKE BUILD_DIR
  "$1" --install "$2" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 ||
    fail "cmake --install failed: $(tail -5 "$WORK/install.log")"
  SHIPPED=$WORK/prefix/share/modemcheck
  cat >"$WORK/prefix/bin/modemcheck" <<EOF2
#!/bin/sh
exec $(printf '%q' "$MODEMCHECK") "\$@" --com2=/nonexistent/com2 --com3=/nonexistent/com3 --com4=/nonexistent/com4
EOF2
  chmod 755 "$WORK/prefix/bin/modemcheck" "$WORK"
}

# The modems, each behind a device the engine's user may open, in DEVICE[state]:
#   ok        a good modem behind the RFC 2217 server (DTR and carrier reach it)
#   warning   a modem that never says NO CARRIER, behind the RFC 2217 server: the carrier test
#             fails
#   critical  a pseudo-terminal on which nothing answers
#   unknown   a good modem whose port another program holds (an flock, as serial programs take)
declare -A DEVICE
start_state_modems() {
  local rfc2217_modem
  rfc2217_modem=$(dirname "$PTY_MODEM")/rfc2217_modem
  "$rfc2217_modem" --answers=1200,2400,9600 >"$WORK/server.port" 2>"$WORK/server.err" </dev/null &
  HELPER_PIDS+=($!)
  wait_for_file "$WORK/server.port" 10 || fail "rfc2217_modem did not start: $(<"$WORK/server.err")"
  DEVICE[ok]=rfc2217://127.0.0.1:$(<"$WORK/server.port")
  "$rfc2217_modem" --answers=1200,2400,9600 --carrier-wait=never >"$WORK/never.port" \
    2>"$WORK/never.err" </dev/null &
  HELPER_PIDS+=($!)
  wait_for_file "$WORK/never.port" 10 || fail "rfc2217_modem did not start: $(<"$WORK/never.err")"
  DEVICE[warning]=rfc2217://127.0.0.1:$(<"$WORK/never.port")

  start_pty_modem --answers=
  DEVICE[critical]=$PTY_PATH
  rm "$WORK/pty.path"
  start_pty_modem --answers=1200,2400,9600
  DEVICE[unknown]=$PTY_PATH
  # shellcheck disable=SC2016
  flock "$PTY_PATH" bash -c 'echo $$ >"$1.new" && mv "$1.new" "$1" && exec sleep 600' _ \
    "$WORK/lock.pid" </dev/null &
  # flock itself holds the lock, and is the holder the check names.
  HOLDER_PID=$!
  HELPER_PIDS+=("$HOLDER_PID")
  wait_for_file "$WORK/lock.pid" 10 || fail "the lock on $PTY_PATH was not taken"
  HELPER_PIDS+=("$(<"$WORK/lock.pid")")
  # The engines run checks as user nagios: a real modem's group is dialout, which that user
  # joins; a pseudo-terminal is given to it.
  chown nagios "${DEVICE[critical]}" "${DEVICE[unknown]}"
}

# What each state's check must give, whichever engine runs it: its state, its first line
# (perfdata apart) and the line of COM1 in its long output, in expected_state[state],
# expected_output[state] and expected_port[state]. Once the modems are up (DEVICE, HOLDER_PID).
expect_engine_states() {
  declare -gA expected_state=([ok]=0 [warning]=1 [critical]=2 [unknown]=3)
  declare -gA expected_output=(
    [ok]="MODEM OK - COM1 ${DEVICE[ok]} answers at 9600 baud, carrier detect and DTR pass"
    [warning]="MODEM WARNING - COM1 ${DEVICE[warning]} answers at 9600 baud, carrier detect fails, DTR passes"
    [critical]="MODEM CRITICAL - no modem answers on COM1, COM2, COM3, COM4 (COM1 ${DEVICE[critical]}: no answer at 300..9600)"
    [unknown]="MODEM UNKNOWN - no modem answers on COM1, COM2, COM3, COM4 (COM1 ${DEVICE[unknown]}: in use by pid $HOLDER_PID (flock), left untouched)"
  )
  declare -gA expected_port=(
    [ok]="COM1 ${DEVICE[ok]}: answers at 1200, 2400, 9600 baud, tested: carrier detect and DTR pass"
    [warning]="COM1 ${DEVICE[warning]}: answers at 1200, 2400, 9600 baud, tested: carrier detect fails, DTR passes"
    [critical]="COM1 ${DEVICE[critical]}: no answer at 300..9600"
    [unknown]="COM1 ${DEVICE[unknown]}: in use by pid $HOLDER_PID (flock), left untouched"
  )
}
