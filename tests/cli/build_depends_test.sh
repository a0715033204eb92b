#!/usr/bin/env bash
# The Debian package builds from what scripts/install-deps installs, no more and no less: the
# Build-Depends of debian/control without a profile are the build group, those marked
# <!nocheck> the test group. The compiler and make come with build-essential, which every
# package build has, and essential packages are on every system, so neither is listed.
# Usage: build_depends_test.sh SOURCE_DIR
set -u
source_dir=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
build_essential='^(g\+\+|gcc|make|libc6-dev|dpkg-dev)$'

# The Build-Depends field, one relation a line, as "NAME" or "NAME nocheck".
relations=$(awk '
  /^$/ { exit }                               # the source paragraph ends at the first blank line
  /^Build-Depends:/ { field = 1; sub(/^Build-Depends:/, ""); print; next }
  field && /^[ \t]/ { print; next }
  { field = 0 }' "$source_dir/debian/control" | tr ',' '\n' |
  sed -E 's/\([^)]*\)//g; s/\[[^]]*\]//g; s/^[[:space:]]+//; s/[[:space:]]+$//' | grep -v '^$')
[[ -n $relations ]] || { echo "FAIL: debian/control has no Build-Depends"; exit 1; }
while read -r relation; do
  [[ $relation == *'|'* ]] && fail "'$relation': an alternative cannot be checked against install-deps"
  [[ $relation == *'<'* && $relation != *'<!nocheck>'* ]] && fail "'$relation': only <!nocheck> is expected"
done <<<"$relations"
control_build=$(grep -v '<!nocheck>' <<<"$relations" | awk '{print $1}' | grep -vx 'debhelper-compat' | sort -u)
control_test=$(grep '<!nocheck>' <<<"$relations" | awk '{print $1}' | sort -u)
grep -qx 'debhelper-compat' < <(awk '{print $1}' <<<"$relations") ||
  fail "debian/control does not build-depend on debhelper-compat"

# An essential package is on every system and needs no listing.
not_essential() {
  local package
  while read -r package; do
    [[ $(dpkg-query -W -f='${Essential}' "$package" 2>/dev/null) == yes ]] || echo "$package"
  done
}
deps=$source_dir/scripts/install-deps
install_build=$("$deps" --list build | grep -Ev "$build_essential" | not_essential | sort -u)
install_test=$("$deps" --list test | not_essential | sort -u)

compare() {
  local group=$1 control=$2 install=$3 package
  for package in $(comm -23 <(echo "$install") <(echo "$control")); do
    fail "$package is in install-deps' $group group but not in debian/control's Build-Depends$([[ $group == test ]] && echo ' (with <!nocheck>)')"
  done
  for package in $(comm -13 <(echo "$install") <(echo "$control")); do
    fail "debian/control build-depends on $package$([[ $group == test ]] && echo ' <!nocheck>'), which install-deps' $group group lacks"
  done
}
compare build "$control_build" "$install_build"
compare test "$control_test" "$install_test"

((failures == 0)) && echo "debian/control's Build-Depends are install-deps' build and test groups"
exit $((failures > 0))
