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

# Every mode has a status of its own for an output it could not write: standard output on a full
# device, or a report on a full file system (a small tmpfs in a mount namespace of its own).
# OPTIONS|WHERE STANDARD OUTPUT GOES|STATUS|WHAT STANDARD ERROR SAYS
full_fs() {  # COMMAND...: runs it with $1/.. a full tmpfs at "$scratch"
  unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs "$1" && shift &&
    { dd if=/dev/zero of="$0/fill" bs=4k 2>/dev/null; "$@"; }' "$scratch" "$scratch" "$@"
}
scratch=$(mktemp -d)
recorded=$(mktemp -d)
"$program" "${away[@]}" --batch --log="$recorded/run.log" </dev/null >/dev/null 2>&1
if ! unshare -m true 2>/dev/null; then
  echo "SKIP: the full-file-system rows need a mount namespace (run as root)"
fi
while IFS='|' read -r options where expected_status expected_err; do
  options=${options//LOG/$recorded/run.log}
  read -ra words <<<"${options//@/$scratch}"
  if [[ $where == fullfs ]]; then
    unshare -m true 2>/dev/null || continue
    printf 'x2' | full_fs timeout 20 setsid "$program" "${away[@]}" "${words[@]}" >/dev/null 2>"$err"
  else
    printf 'x2' | timeout 20 setsid "$program" "${away[@]}" "${words[@]}" >"$where" 2>"$err"
  fi
  status=$?
  [[ $status == "$expected_status" ]] || fail "'$options' to $where exits $status"
  grep -qF -- "${expected_err//@/$scratch}" "$err" || fail "'$options' to $where says '$(cat "$err")'"
done <<'CASES'
--batch|/dev/full|5|modemcheck: write error: No space left on device
--check|/dev/full|3|modemcheck: write error: No space left on device
--replay=LOG --report=@/r.json|fullfs|4|modemcheck: cannot write the report
--replay=LOG|/dev/full|5|modemcheck: write error: No space left on device
--batch --report=@/r.json|fullfs|4|modemcheck: cannot write the report
--batch --metrics=@/m.txt|fullfs|4|modemcheck: cannot write the metrics file
CASES
rm -rf "$scratch" "$recorded"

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
