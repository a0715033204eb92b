#!/usr/bin/env bash
# scripts/install-deps installs with every service start denied (a policy-rc.d that exits 101),
# and afterwards the machine's service policy is what it was: none, its own one put back, or,
# after an install that was killed, the denying one removed. apt-get and dpkg-query are stand-ins
# that record what a package's maintainer script would have been told; the test runs in a
# private mount namespace whose /usr/sbin is a scratch directory, so the machine's own is never
# written. Needs root (skipped otherwise). Usage: install_deps_services_test.sh SOURCE_DIR
set -u
source_dir=$1
if [[ ${INSTALL_DEPS_TEST_STAGE-} != namespace ]]; then
  ((EUID == 0)) || { echo "SKIP: needs root for a private mount namespace"; exit 77; }
  unshare -m true 2>/dev/null || { echo "SKIP: no private mount namespace"; exit 77; }
  INSTALL_DEPS_TEST_STAGE=namespace exec unshare -m --propagation private bash "$0" "$@"
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sbin=$scratch/sbin
mkdir -p "$sbin" "$scratch/bin"
mount --bind "$sbin" /usr/sbin || { echo "SKIP: cannot bind over /usr/sbin"; exit 77; }
policy=/usr/sbin/policy-rc.d
machine_policy=$'#!/bin/sh\n# the machine\'s own\nexit 0'

# Every package is missing; the install asks the policy what a maintainer script would.
cat >"$scratch/bin/dpkg-query" <<'EOF'
#!/bin/sh
exit 1
EOF
cat >"$scratch/bin/apt-get" <<EOF
#!/bin/sh
[ "\$1" = install ] || exit 0
if [ -x $policy ]; then $policy ser2net.service start; echo "\$?" >"$scratch/asked"; else echo none >"$scratch/asked"; fi
exit \${FAKE_APT_STATUS:-0}
EOF
chmod +x "$scratch/bin/dpkg-query" "$scratch/bin/apt-get"

# before: none | machine (a policy of the machine's) | stale (ours, left by a killed install,
# with the machine's saved beside it); apt status; the status install-deps must end with;
# what must be left: none | machine.
while read -r name before apt_status want_status after; do
  rm -f "$sbin"/* "$scratch/asked"
  case $before in
    machine) printf '%s\n' "$machine_policy" >"$policy" && chmod 0755 "$policy" ;;
    stale)
      printf '#!/bin/sh\n# scripts/install-deps of modemcheck: no service starts while it installs\nexit 101\n' >"$policy"
      printf '%s\n' "$machine_policy" >"$policy.modemcheck-saved"
      chmod 0755 "$policy" "$policy.modemcheck-saved"
      ;;
  esac
  status=0
  PATH=$scratch/bin:$PATH FAKE_APT_STATUS=$apt_status "$source_dir/scripts/install-deps" build \
    >"$scratch/out" 2>&1 || status=$?
  ((status == want_status)) || fail "$name: status $status, not $want_status: $(cat "$scratch/out")"
  asked=$(cat "$scratch/asked" 2>/dev/null || echo "not asked")
  [[ $asked == 101 ]] || fail "$name: during the install the service policy answered '$asked', not 101 (deny)"
  case $after in
    none) [[ ! -e $policy && ! -L $policy ]] || fail "$name: $policy is left behind: $(cat "$policy")" ;;
    machine) [[ $(cat "$policy" 2>/dev/null) == "$machine_policy" ]] ||
      fail "$name: the machine's policy is not back: $(cat "$policy" 2>&1)" ;;
  esac
  leftovers=$(find "$sbin" -mindepth 1 ! -name policy-rc.d)
  [[ -z $leftovers ]] || fail "$name: left in /usr/sbin: $leftovers"
done <<'CASES'
no_policy none 0 0 none
machine_policy machine 0 0 machine
apt_fails machine 100 100 machine
stale_policy stale 0 0 machine
CASES

((failures == 0)) && echo "scripts/install-deps starts no service and leaves the policy as it was"
exit $((failures > 0))
