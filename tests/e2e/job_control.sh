#!/usr/bin/env bash
# The job stopped and continued from outside, as a shell with job control does it: on SIGTSTP the
# terminal is given back (settings, cursor, autowrap, scrolling region) and the process stops; on
# the continue the terminal is set up again and the screen redrawn from what the run had shown,
# and the run goes on to its normal end.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

printf 'set -g remain-on-exit on\nset -g status off\n' >"$WORK/tmux.conf"
mkfifo "$WORK/resume" "$WORK/release"
# A shell with job control of its own runs the program in the foreground, as an interactive one
# would: `fg` returns when the job stops, and continues it when told.
cat >"$WORK/shell.sh" <<'SHELL'
work=$1
shift
set -m
stty -g >"$work/stty.before"
"$@" &
echo $! >"$work/pid"
fg %1 >/dev/null
echo "$?" >"$work/stopped"
read -r _ <"$work/resume"
fg %1 >/dev/null
status=$?
stty -g >"$work/stty.after"
echo "$status" >"$work/status"
read -r _ <"$work/release"
SHELL
tm -f "$WORK/tmux.conf" new-session -d -x 80 -y 25 -c "$WORK" \
  "$(printf '%q ' bash "$WORK/shell.sh" "$WORK" "$MODEMCHECK" --simulate)"
wait_for_file "$WORK/pid" 10 || fail "the program did not start"
pid=$(<"$WORK/pid")
tty=$(tm display -p '#{pane_tty}')

wait_for_screen "Attempt to Initialize MODEM on COM 1: at  300 Baud FAILED !!" 20
kill -TSTP "$pid"
wait_for_file "$WORK/stopped" 10 || fail "the job did not stop"
expect_equal "$(<"$WORK/stopped")" $((128 + $(kill -l TSTP))) "the status of the stopped job"
expect_equal "$(stty -F "$tty" -g)" "$(<"$WORK/stty.before")" "the terminal's settings while stopped"
expect_equal "$(tm display -p '#{cursor_flag} #{wrap_flag} #{scroll_region_upper} #{scroll_region_lower}')" \
  "1 1 0 24" "cursor, autowrap and scrolling region while stopped"
# What the user does meanwhile scribbles over the screen.
printf '\033[2J\033[1;1HSCRIBBLED WHILE STOPPED' >"$tty"

echo go >"$WORK/resume"
wait_for_screen "Attempt to Initialize MODEM on COM 1: at  300 Baud FAILED !!" 10
screen_has "SCRIBBLED" && fail "the screen was not redrawn after the continue"
[[ $(stty -F "$tty" -g) != "$(<"$WORK/stty.before")" ]] || fail "the terminal is not raw again"
expect_equal "$(tm display -p '#{cursor_flag} #{wrap_flag} #{scroll_region_lower}')" "0 0 23" \
  "cursor, autowrap and scrolling region after the continue"

wait_for_screen "Press Any Key to Continue" "$PROBE_LIMIT"
tm send-keys x
wait_for_screen "Choose the port number you wish to test from above list!" 10
tm send-keys 0
wait_for_file "$WORK/status" 20 || fail "the program did not end"
expect_equal "$(<"$WORK/status")" 0 "the exit status"
expect_equal "$(<"$WORK/stty.after")" "$(<"$WORK/stty.before")" "the terminal's settings at the end"
echo go >"$WORK/release"
