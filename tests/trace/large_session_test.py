#!/usr/bin/env python3
"""The last run of a 100 MiB session replays without the file being held in memory: the replay's
peak resident memory stays under 16 MiB, and within 4 MiB of the replay of that run alone.

usage: large_session_test.py MODEMCHECK FIXTURE [--sanitized]"""

import os
import resource
import subprocess
import sys
import tempfile

SESSION_BYTES = 100 << 20
LIMIT_KIB = 16 << 10
OVER_ONE_RUN_KIB = 4 << 10


def peak_kib_of(command):
    """Runs `command` in a child of its own and gives its peak resident memory in KiB."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, check=False)
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        os.write(writer, f"{result.returncode} {peak} {result.stderr.decode(errors='replace')}".encode())
        os._exit(0)
    os.close(writer)
    answer = b""
    while chunk := os.read(reader, 65536):
        answer += chunk
    os.waitpid(pid, 0)
    status, peak, errors = answer.decode().split(" ", 2)
    return int(status), int(peak), errors


def main():
    program, fixture = sys.argv[1], sys.argv[2]
    sanitized = "--sanitized" in sys.argv[3:]
    with tempfile.TemporaryDirectory(prefix="mc-large-session.") as work:
        one = os.path.join(work, "one.log")
        # A run as this version writes it: the replay of the fixture, logged.
        subprocess.run([program, f"--replay={fixture}", f"--log={one}"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        with open(one, encoding="ascii") as f:
            run = f.read()
        tag = run.split()[1]
        assert tag.startswith("run="), f"no run named in {one}: {tag}"
        session = os.path.join(work, "session.log")
        written = 0
        number = 0
        with open(session, "w", encoding="ascii") as f:
            while written < SESSION_BYTES:
                copy = run.replace(tag, f"run={number:012x}")
                f.write(copy)
                written += len(copy)
                number += 1
            f.write(run)
        status_one, peak_one, errors_one = peak_kib_of([program, f"--replay={one}"])
        status, peak, errors = peak_kib_of([program, f"--replay={session}"])
        print(f"{os.path.getsize(session) >> 20} MiB session of {number + 1} runs: "
              f"replay of its last run {peak} KiB at peak; that run alone {peak_one} KiB")
        failures = []
        if status_one != 0:
            failures.append(f"the run alone does not replay ({status_one}): {errors_one}")
        if status != 0:
            failures.append(f"the session's last run does not replay ({status}): {errors}")
        if peak - peak_one > OVER_ONE_RUN_KIB:
            failures.append(f"the session takes {peak - peak_one} KiB more than its last run alone")
        if not sanitized and peak > LIMIT_KIB:
            failures.append(f"the replay took {peak} KiB, more than {LIMIT_KIB}")
        for failure in failures:
            print("FAIL:", failure)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
