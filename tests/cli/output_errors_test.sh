#!/usr/bin/env bash
# Output that cannot be shown ends the run with a message, never silently and never in a crash:
# standard output on a full device, and terminals too small to draw on.
set -u
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
away=(--com1=/nonexistent/1 --com2=/nonexistent/2 --com3=/nonexistent/3 --com4=/nonexistent/4)
err=$(mktemp)
trap 'rm -f "$err"' EXIT

# A full device: the first line already fails. setsid: no controlling terminal to draw on either.
printf 'x2' | timeout 20 setsid "$program" "${away[@]}" >/dev/full 2>"$err"
status=$?
[[ $status == 1 ]] || fail "a run on a full device exits $status"
[[ $(cat "$err") == "modemcheck: write error: No space left on device" ]] ||
  fail "a run on a full device says '$(cat "$err")'"

# Terminals of a given size, on a pseudo-terminal made here: ROWS, the keys typed once the
# program has written something (or after a second), the status and what standard error and the
# terminal must show.
while IFS='|' read -r rows expected_status expected_err screen_part; do
  result=$(python3 - "$program" "$rows" "${away[@]}" <<'PY'
import fcntl, os, pty, select, struct, subprocess, sys, termios, time
program, rows, args = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
child = subprocess.Popen([program, *args], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                         start_new_session=True)
os.close(slave)
shown = b""
deadline = time.monotonic() + 60
typed = False
while child.poll() is None and time.monotonic() < deadline:
    ready, _, _ = select.select([master], [], [], 0.2)
    if ready:
        try:
            shown += os.read(master, 4096)
        except OSError:
            break
    if b"Hit any key" in shown and not typed:
        time.sleep(0.7)
        os.write(master, b"q")
        typed = True
if child.poll() is None:
    child.kill()
status = child.wait()
print(status)
# Lines naming what became of each port follow any end; they are not what is tested here.
said = [line for line in child.stderr.read().decode(errors="replace").splitlines()
        if not line.startswith("modemcheck: COM")]
print(" / ".join(said))
print("Error 05" if b"Error 05 occurred" in shown else ("nothing" if not shown else "other"))
PY
  )
  mapfile -t got <<<"$result"
  [[ ${got[0]} == "$expected_status" ]] || fail "$rows rows: status ${got[0]}"
  [[ ${got[1]} == "$expected_err" ]] || fail "$rows rows: standard error '${got[1]}'"
  [[ ${got[2]} == "$screen_part" ]] || fail "$rows rows: the terminal shows ${got[2]}"
done <<'CASES'
1|255|modemcheck: the terminal has 1 row; the screen needs at least 2|nothing
2|255||Error 05
CASES

((failures == 0)) && echo "every output error ends with its message"
exit $((failures > 0))
