#!/usr/bin/env bash
# cmake --install into a scratch DESTDIR under a prefix of its own puts the program, its man page,
# its bash completion, its documents and the monitoring engines' files where they belong, and
# nothing outside the prefix; the engines' files name the program at its installed path.
# Usage: install_test.sh CMAKE BUILD_DIR
set -u
cmake=$1 build_dir=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT
prefix=/opt/modemcheck-test
if ! DESTDIR=$destdir "$cmake" --install "$build_dir" --prefix "$prefix" >"$destdir.log" 2>&1; then
  cat "$destdir.log"; rm -f "$destdir.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi
rm -f "$destdir.log"

root=$destdir$prefix
for file in bin/modemcheck share/man/man1/modemcheck.1 \
  share/bash-completion/completions/modemcheck share/doc/modemcheck/README.md \
  share/doc/modemcheck/LICENSE share/modemcheck/nagios/modemcheck.cfg \
  share/modemcheck/icinga2/modemcheck.conf share/modemcheck/prometheus/modemcheck.rules.yml \
  lib/systemd/system/modemcheck-metrics@.service lib/systemd/system/modemcheck-metrics@.timer; do
  [[ -f $root/$file ]] || fail "$prefix/$file is not installed"
done
[[ -x $root/bin/modemcheck ]] || fail "the installed program is not executable"
outside=$(find "$destdir" -type f ! -path "$root/*")
[[ -z $outside ]] || fail "installed outside the prefix: $outside"

# The program's path as installed, DESTDIR not part of it; nothing left unfilled.
for file in share/modemcheck/nagios/modemcheck.cfg share/modemcheck/icinga2/modemcheck.conf \
  lib/systemd/system/modemcheck-metrics@.service; do
  grep -qF "$prefix/bin/modemcheck --" "$root/$file" || grep -qF "\"$prefix/bin/modemcheck\"" "$root/$file" ||
    fail "$file does not name $prefix/bin/modemcheck"
  grep -q '@[A-Z_]*@' "$root/$file" && fail "$file keeps a placeholder: $(grep '@[A-Z_]*@' "$root/$file")"
  grep -qF "$destdir" "$root/$file" && fail "$file names the staging directory"
done

version=$("$root/bin/modemcheck" --version 2>&1 | head -n 1)
[[ $version =~ ^modemcheck\ [0-9]+\.[0-9]+ ]] || fail "the installed program says '$version'"
[[ $(man -l "$root/share/man/man1/modemcheck.1" 2>&1 | col -b) == *"modemcheck - "* ]] ||
  fail "the installed man page does not render"
bash -n "$root/share/bash-completion/completions/modemcheck" || fail "the completion is not bash"

((failures == 0)) && echo "binary, man page, completion, documents and engine files installed under $prefix"
exit $((failures > 0))
