#!/usr/bin/env bash
# scripts/demo keeps the build's output out of sight: its whole output goes to
# build/demo-build.log; on a terminal one progress line stands for it, elsewhere one line naming
# the log; a failed build shows the log's end and its path and stops with the build's status.
# The scripts run from a scratch copy of scripts/, with a stand-in cmake that prints what a
# build prints (progress lines, a warning) and a stand-in program, so nothing is built.
# Usage: demo_build_test.sh SOURCE_DIR
set -u
source_dir=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tree/build/release" "$scratch/bin"
cp -r "$source_dir/scripts" "$scratch/tree/"
cat >"$scratch/bin/cmake" <<'EOF'
#!/bin/sh
case " $* " in *" --build "*) ;; *) exit 0 ;; esac
i=0
while [ $i -le 100 ]; do
  printf '[%3d%%] Building CXX object CMakeFiles/part%d.dir/part%d.cpp.o\n' $i $i $i
  i=$((i + 5))
done
echo "part.cpp:1:1: warning: a warning of the build" >&2
exit "${FAKE_BUILD_STATUS:-0}"
EOF
printf '#!/bin/sh\necho "install ok installed"\n' >"$scratch/bin/dpkg-query"
printf '#!/bin/sh\necho "the program ran with: $*"\n' >"$scratch/tree/build/release/modemcheck"
chmod +x "$scratch/bin/cmake" "$scratch/bin/dpkg-query" "$scratch/tree/build/release/modemcheck"
demo=$scratch/tree/scripts/demo
log=$scratch/tree/build/demo-build.log

# terminal: on a terminal (script(1)) or with standard error in a file; build status; the
# status the demo must end with.
while read -r name terminal build_status want_status; do
  rm -f "$log"
  status=0
  if [[ $terminal == yes ]]; then
    PATH=$scratch/bin:$PATH FAKE_BUILD_STATUS=$build_status \
      script -q -e -c "$(printf '%q ' "$demo" --verbose)" /dev/null >"$scratch/out" 2>&1 </dev/null ||
      status=$?
    cp "$scratch/out" "$scratch/err"
  else
    PATH=$scratch/bin:$PATH FAKE_BUILD_STATUS=$build_status "$demo" --verbose \
      >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  fi
  ((status == want_status)) || fail "$name: status $status, not $want_status: $(cat "$scratch/err")"
  grep -q 'Building CXX object' "$log" 2>/dev/null || fail "$name: the build's output is not in the log"
  if ((build_status == 0)); then
    grep -qF 'Building CXX' "$scratch/err" && fail "$name: the build's output is shown: $(head -n 3 "$scratch/err")"
    grep -qF 'warning' "$scratch/err" && fail "$name: the build's warning is shown"
    grep -qF 'the program ran with: --simulate --line-test --verbose' "$scratch/out" ||
      fail "$name: the program did not run with --simulate, the line test and the options given: $(cat "$scratch/out")"
    shown=$(tr '\r' '\n' <"$scratch/err" | grep -c 'scripts/demo:')
    if [[ $terminal == yes ]]; then
      grep -qF 'building build/release/modemcheck: 100%' "$scratch/err" || fail "$name: no progress line"
      # The progress is one line on the screen: rewritten in place, never a new line.
      [[ $(grep -c 'scripts/demo:' "$scratch/err") == 1 ]] || fail "$name: the progress took several lines"
    else
      ((shown == 1)) || fail "$name: $shown lines of the demo's own instead of one"
      grep -qF "(log: build/demo-build.log)" "$scratch/err" || fail "$name: the log is not named"
    fi
  else
    grep -qF "its whole log is build/demo-build.log" "$scratch/err" || fail "$name: the log's path is not given"
    grep -qF 'warning: a warning of the build' "$scratch/err" || fail "$name: the log's end is not shown"
    grep -qF 'the program ran' "$scratch/out" && fail "$name: the program ran after a failed build"
  fi
done <<'CASES'
quiet_build no 0 0
progress_line yes 0 0
failed_build no 2 2
failed_on_terminal yes 2 2
CASES

((failures == 0)) && echo "scripts/demo shows the build as one line and its log on failure"
exit $((failures > 0))
