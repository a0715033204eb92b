#!/usr/bin/env bash
# TERM decides how the screen reaches a terminal: a terminal terminfo cannot draw on (dumb, a
# name without an entry) gets exactly the plain lines a redirected standard output gets; one it
# knows gets the screen. The replay of a recorded run (virtual time, no device opened) on a
# pseudo-terminal made here. Usage: terminal_kind_test.sh PROGRAM RECORDED-LOG
set -u
program=$1 log=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
away=(--com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4
  --replay="$log")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The plain transcript: standard output to a file, no terminal at all.
setsid "$program" "${away[@]}" </dev/null >"$work/redirected" 2>"$work/err" ||
  fail "the redirected run failed: $(<"$work/err")"

# What reaches an 80x25 pseudo-terminal whose line discipline passes the bytes unchanged, with
# TERM as given (unset for "-").
on_terminal() {
  python3 - "$1" "$program" "${away[@]}" <<'PY'
import fcntl, os, pty, select, struct, subprocess, sys, termios, time
term, program, args = sys.argv[1], sys.argv[2], sys.argv[3:]
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
attributes = termios.tcgetattr(slave)
attributes[1] &= ~termios.ONLCR  # the program's own CR LF, not the line discipline's
termios.tcsetattr(slave, termios.TCSANOW, attributes)
environment = dict(os.environ)
environment.pop("TERM", None)
if term != "-":
    environment["TERM"] = term
child = subprocess.Popen([program, *args], stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.DEVNULL,
                         env=environment, start_new_session=True)
os.close(slave)
shown = b""
deadline = time.monotonic() + 30
while time.monotonic() < deadline:
    ready, _, _ = select.select([master], [], [], 0.2)
    if ready:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    elif child.poll() is not None:
        break
child.wait(timeout=10)
sys.stdout.buffer.write(shown)
sys.exit(child.returncode)
PY
}

# A terminal of our own: the program must take its sequences from its terminfo entry.
cat >"$work/own.src" <<'ENTRY'
mc-own|cursor addressing by HVP,
	am, xenl, cols#80, lines#25,
	cup=\E[%i%p1%d;%p2%df, csr=\E[%i%p1%d;%p2%dr, clear=\E[H\E[2J, el=\E[K,
	civis=\E[?25l, cnorm=\E[?25h, rmam=\E[?7l, smam=\E[?7h, sgr0=\E[m, ind=^J,
ENTRY
tic -o "$work/terminfo" "$work/own.src" || fail "tic cannot compile the entry"
export TERMINFO=$work/terminfo

# TERM | what the terminal must show
while IFS='|' read -r term expected; do
  on_terminal "$term" >"$work/shown" || fail "TERM=$term: the run failed (status $?)"
  case $expected in
    plain)
      cmp -s "$work/redirected" "$work/shown" ||
        fail "TERM=$term: not the redirected output: $(cmp "$work/redirected" "$work/shown" 2>&1)"
      ;;
    screen)
      grep -q $'\e\\[1;24r' "$work/shown" || fail "TERM=$term: no scrolling region set"
      grep -q 'FAILED !!' "$work/shown" || fail "TERM=$term: no probe shown"
      ;;
    own)
      grep -qE $'\e\\[[0-9]+;[0-9]+f' "$work/shown" || fail "TERM=$term: not addressed by its entry"
      grep -qE $'\e\\[[0-9]+;[0-9]+H' "$work/shown" && fail "TERM=$term: addressed as a VT100"
      grep -q 'FAILED !!' "$work/shown" || fail "TERM=$term: no probe shown"
      ;;
  esac
done <<'CASES'
dumb|plain
mc-no-such-terminal|plain
xterm|screen
-|screen
mc-own|own
CASES

((failures == 0)) && echo "every kind of terminal gets its output"
exit $((failures > 0))
