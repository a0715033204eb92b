#!/usr/bin/env bash
# Standard output that nobody reads never keeps the run from ending: with the pipe full before
# the first line, the program waits for room, and SIGTERM ends it at once with status 143.
set -u
program=$1
python3 - "$program" <<'PY'
import fcntl, os, signal, subprocess, sys, time
program = sys.argv[1]
F_SETPIPE_SZ = 1031
read_end, write_end = os.pipe()
fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
os.set_blocking(write_end, False)
try:
    while True:
        os.write(write_end, b"x" * 4096)
except BlockingIOError:
    pass
os.set_blocking(write_end, True)
# No controlling terminal: the screen has nowhere else to go.
child = subprocess.Popen([program, "--simulate"], stdin=subprocess.DEVNULL, stdout=write_end,
                         stderr=subprocess.PIPE, start_new_session=True)
os.close(write_end)
time.sleep(1.0)
if child.poll() is not None:
    print(f"FAIL: the program ended ({child.returncode}) with its output pipe full")
    sys.exit(1)
started = time.monotonic()
child.send_signal(signal.SIGTERM)
try:
    status = child.wait(timeout=10)
except subprocess.TimeoutExpired:
    child.kill()
    child.wait()
    print("FAIL: SIGTERM did not end a run whose output pipe is full")
    sys.exit(1)
elapsed = time.monotonic() - started
if status != 143:
    print(f"FAIL: status {status}, expected 143")
    sys.exit(1)
# The bound leaves room for a loaded machine; the note on timing is in the benchmark's domain.
if elapsed > 2.0:
    print(f"FAIL: SIGTERM took {elapsed:.3f} s to end the run")
    sys.exit(1)
print(f"SIGTERM ended the blocked run in {elapsed * 1000:.1f} ms")
PY
