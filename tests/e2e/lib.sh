# shellcheck shell=bash
# Shared helpers of the end-to-end scripts. A script sources this file and calls
#   e2e_setup "$@"      (its arguments: the modemcheck binary, the pty_modem binary, then its own)
# Each test gets its own tmux server and work directory, both removed on exit.
#
# The program runs in a tmux pane inside a wrapper shell that records `stty -g` before and after
# it and its exit status, then holds the pane open until the test releases it: tmux hides the
# cursor when it writes its own "Pane is dead" line, so the cursor the program left behind can
# only be seen while the wrapper still lives.

# The scripts that source this file read its variables.
# shellcheck disable=SC2034
set -euo pipefail

POLL_INTERVAL=0.2
POLLS_PER_SECOND=5
# Bounds of the waits, in seconds: the probe of sixteen passes takes about 45 s, the two tests
# after the port key about 30 s; both bounds leave room for a loaded machine.
PROBE_LIMIT=150
RUN_LIMIT=150

e2e_setup() {
  MODEMCHECK=${1:?usage: $0 MODEMCHECK PTY_MODEM [ARGUMENTS]}
  PTY_MODEM=${2:?usage: $0 MODEMCHECK PTY_MODEM [ARGUMENTS]}
  TEST_ARGS=("${@:3}")
  TEST_NAME=$(basename "$0" .sh)${3:+-$3}
  SOCKET="mc-e2e-$TEST_NAME-$$"
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/mc-e2e-$TEST_NAME.XXXXXX")
  HELPER_PIDS=()
  unset TMUX
  trap e2e_cleanup EXIT
  # A timeout of ctest ends the script with a signal; exiting through EXIT cleans up all the same.
  trap 'exit 1' TERM INT HUP
}

e2e_cleanup() {
  local status=$?
  tmux -L "$SOCKET" kill-server 2>/dev/null || true
  local pid
  for pid in "${HELPER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if ((status == 0 || status == 77)); then  # passed, or skipped
    rm -rf "$WORK"
  else
    echo "$TEST_NAME: work files kept in $WORK" >&2
  fi
}

fail() {
  echo "FAIL [$TEST_NAME]: $*" >&2
  if tmux -L "$SOCKET" has-session 2>/dev/null; then
    tmux -L "$SOCKET" display -p 'pane: pid #{pane_pid}, dead #{pane_dead}, status #{pane_dead_status}, signal #{pane_dead_signal}' >&2
    echo "--- screen ---" >&2
    tmux -L "$SOCKET" capture-pane -p | cat -n >&2
    echo "--------------" >&2
  fi
  exit 1
}

expect_equal() {  # ACTUAL EXPECTED WHAT
  [[ "$1" == "$2" ]] || fail "$3: got '$1', expected '$2'"
}

tm() {
  tmux -L "$SOCKET" "$@"
}

# Starts the program in a WIDTH x HEIGHT terminal with the given options.
start_program() {  # WIDTH HEIGHT OPTION...
  local width=$1 height=$2
  shift 2
  printf 'set -g remain-on-exit on\nset -g status off\n' >"$WORK/tmux.conf"
  mkfifo "$WORK/release"
  cat >"$WORK/wrapper.sh" <<'EOF'
work=$1
shift
# The crash cases must leave no core files behind.
ulimit -c 0
stty -g >"$work/stty.before"
# The pid written is the program's own (exec), for the tests that signal it.
bash -c 'echo $$ >"$1.new" && mv "$1.new" "$1" && shift && exec "$@"' _ "$work/pid" "$@"
status=$?
stty -g >"$work/stty.after"
echo "$status" >"$work/status.new" && mv "$work/status.new" "$work/status"
read -r _ <"$work/release"
exit "$status"
EOF
  tm -f "$WORK/tmux.conf" new-session -d -x "$width" -y "$height" -c "$WORK" \
    "$(printf '%q ' bash "$WORK/wrapper.sh" "$WORK" "$MODEMCHECK" "$@")"
  wait_for_file "$WORK/pid" 10 || fail "the program did not start"
  PROGRAM_PID=$(<"$WORK/pid")
}

# Options that put every COM port on a path that does not exist, except those given after it as
# N=PATH.
com_ports() {  # [N=PATH]...
  local -a path=("" /nonexistent/com1 /nonexistent/com2 /nonexistent/com3 /nonexistent/com4)
  local mapping
  for mapping in "$@"; do path[${mapping%%=*}]=${mapping#*=}; done
  printf -- '--com%d=%s\n' 1 "${path[1]}" 2 "${path[2]}" 3 "${path[3]}" 4 "${path[4]}"
}

screen() {
  tm capture-pane -p
}

# The text at a 1-based row and column of the screen, LENGTH characters (blanks included).
text_at() {  # ROW COLUMN LENGTH
  local line
  line=$(screen | sed -n "$1p")
  line=$(printf '%-*s' "$(($2 + $3))" "$line")
  printf '%s' "${line:$(($2 - 1)):$3}"
}

expect_text_at() {  # ROW COLUMN TEXT
  expect_equal "$(text_at "$1" "$2" "${#3}")" "$3" "screen at row $1, column $2"
}

screen_has() {
  screen | grep -qF -- "$1"
}

program_ended() {
  [[ -e "$WORK/status" ]]
}

wait_for_file() {  # PATH SECONDS
  local tries=$(($2 * POLLS_PER_SECOND))
  while ((tries-- > 0)); do
    [[ -s "$1" ]] && return 0
    sleep "$POLL_INTERVAL"
  done
  return 1
}

# Waits until TEXT is on the screen. Fails at once if the program ends first.
wait_for_screen() {  # TEXT SECONDS
  local tries=$(($2 * POLLS_PER_SECOND))
  while ((tries-- > 0)); do
    screen_has "$1" && return 0
    program_ended && ! screen_has "$1" && fail "the program ended before showing '$1'"
    sleep "$POLL_INTERVAL"
  done
  fail "'$1' did not appear within $2 s"
}

# For a short while the program must keep waiting: still running, and TEXT never shown.
expect_still_waiting() {  # TEXT SECONDS
  local tries=$(($2 * POLLS_PER_SECOND))
  while ((tries-- > 0)); do
    program_ended && fail "the program ended instead of waiting"
    screen_has "$1" && fail "'$1' appeared: the program went on instead of waiting"
    sleep "$POLL_INTERVAL"
  done
}

wait_for_program_end() {  # SECONDS
  wait_for_file "$WORK/status" "$1" || fail "the program did not end within $1 s"
}

# After the program has ended: its exit status as the wrapper shell saw it (128 + N for a death
# by signal N), the terminal settings and the cursor as it left them; then the pane is let go
# and tmux must report the same status.
expect_clean_end() {  # EXPECTED-STATUS
  wait_for_program_end 10
  expect_equal "$(<"$WORK/status")" "$1" "exit status"
  expect_equal "$(<"$WORK/stty.after")" "$(<"$WORK/stty.before")" "stty -g after the run"
  expect_equal "$(tm display -p '#{cursor_flag}')" 1 "cursor visible after the run"
  # shellcheck disable=SC2016
  timeout 10 bash -c 'echo >"$1"' _ "$WORK/release" || fail "the wrapper shell did not wait"
  # tmux built with utempter can miss the SIGCHLD of a pane whose output ends at the same
  # moment (utempter has its own handler in place then) and leave the wrapper a zombie, so the
  # server is nudged to reap it.
  local tries=50 dead="" server
  server=$(tm display -p '#{pid}')
  while ((tries-- > 0)); do
    dead=$(tm display -p '#{pane_dead_status}')
    [[ -n "$dead" ]] && break
    kill -CHLD "$server" 2>/dev/null || true
    sleep "$POLL_INTERVAL"
  done
  expect_equal "$dead" "$1" "tmux pane_dead_status"
}

# The results table: headings and labels at their places, "Ok" exactly in the cells given as
# PORT:BAUDINDEX (baud index 1..4 = 300, 1200, 2400, 9600) and nowhere else.
expect_probe_table() {  # PORT:BAUDINDEX...
  local -a places=(
    "4 15 An Ok marks a useable PORT/MODEM at a given BAUD"
    "8 15 300 BAUD" "8 30 1200 BAUD" "8 45 2400 BAUD" "8 60 9600 BAUD"
    "11 5 COM1:" "13 5 COM2:" "15 5 COM3:" "17 5 COM4:"
    "20 30 Press Any Key to Continue"
  )
  local place row column text
  for place in "${places[@]}"; do
    read -r row column text <<<"$place"
    expect_text_at "$row" "$column" "$text"
  done
  local port baud expected
  for port in 1 2 3 4; do
    for baud in 1 2 3 4; do
      expected="  "
      [[ " $* " == *" $port:$baud "* ]] && expected="Ok"
      expect_equal "$(text_at $((2 * port + 9)) $((15 * baud + 3)) 2)" "$expected" \
        "table cell of COM$port, baud index $baud"
    done
  done
  expect_equal "$(screen | grep -o 'Ok' | wc -l)" "$(($# + 1))" \
    "number of Ok marks (the title holds one more)"
}

# The simulated modem behind a pseudo-terminal; sets PTY_PATH to its slave.
start_pty_modem() {  # OPTION...
  "$PTY_MODEM" --seconds=600 "$@" >"$WORK/pty.path" 2>"$WORK/pty.err" </dev/null &
  HELPER_PIDS+=($!)
  wait_for_file "$WORK/pty.path" 10 || fail "pty_modem did not start: $(<"$WORK/pty.err")"
  PTY_PATH=$(head -n 1 "$WORK/pty.path")
  [[ -c "$PTY_PATH" ]] || fail "pty_modem gave '$PTY_PATH', not a character device"
}

# How many times the program's bytes reached the helper's modem, from its --log.
bytes_to_modem() {  # LOG
  grep -c ' to-modem ' "$1" || true
}

# Every line of EXPECTED matches a whole line of FILE, in this order (other lines may lie between
# them). EXPECTED's lines are glob patterns: '*' stands for any text.
expect_lines_in_order() {  # FILE EXPECTED
  local actual=$1 wanted line
  local -i at=0
  local -a lines
  mapfile -t lines <"$actual"
  while IFS= read -r wanted; do
    # shellcheck disable=SC2053
    while ((at < ${#lines[@]})) && [[ "${lines[at]}" != $wanted ]]; do at+=1; done
    ((at < ${#lines[@]})) || fail "'$wanted' missing from $actual (or out of order)"
    at+=1
  done <"$2"
}
