#!/usr/bin/env bash
# Checks the Debian package as a user meets it: builds it, runs lintian on
# it, sees that it ships one unit (kelvra.service, in /usr/lib/systemd/system),
# installs it with dpkg, sees its files in Debian's places, its user and
# data directory made and its unit enabled, removes it (settings and data
# stay), purges it and sees nothing of it left (its user stays, as Debian
# packages keep theirs). This changes the machine, so it runs only as root
# with CI=true (a build machine); otherwise, or when Kelvra is already
# installed here, it says why it skipped. scripts/check-systemd.sh checks
# the running service under a real systemd.
# Usage: scripts/check-package.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
data=/var/lib/kelvra
unit=/usr/lib/systemd/system/kelvra.service
wants=/etc/systemd/system/multi-user.target.wants/kelvra.service

skip() { echo "check-package: skipped: $*"; exit 0; }
fail() { echo "check-package: FAILED: $*" >&2; exit 1; }

[ "${CI:-}" = true ] || skip "CI is not true; installing a package would change this machine"
[ "$(id -u)" -eq 0 ] || skip "dpkg needs root"
if dpkg-query -W -f='${Status}' kelvra 2>/dev/null | grep -q installed; then
  skip "the kelvra package is installed on this machine"
fi
for path in "$data" /etc/kelvra "$unit" /lib/systemd/system/kelvra.service /usr/sbin/kelvra; do
  [ ! -e "$path" ] || skip "$path exists on this machine"
done

# Another apt-get or dpkg (an unattended upgrade, another check) may hold
# dpkg's lock for minutes; dpkg has no option to wait for it, so it is tried
# again every 2 seconds for up to lock_wait seconds. Any other failure ends
# the check at once.
lock_wait=${KELVRA_LOCK_WAIT:-600}
dpkg_retry() {
  local out deadline=$((SECONDS + lock_wait))
  while :; do
    if out=$(dpkg "$@" 2>&1); then echo "$out"; return 0; fi
    if ! grep -qi "lock" <<<"$out" || ((SECONDS >= deadline)); then
      echo "$out" >&2
      return 1
    fi
    sleep 2
  done
}

version=$(sed -n 's/^project(Kelvra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cmake --build "$build" --target package >/dev/null
deb=$(ls "$build"/kelvra_"$version"-*_amd64.deb 2>/dev/null | head -n 1)
[ -f "$deb" ] || fail "no package kelvra_${version}-*_amd64.deb in $build"
depends=$(dpkg-deb -f "$deb" Depends)
echo "check-package: $deb, Depends: $depends"
# The Depends come from the shared libraries the executable uses.
if file -L "$build/packaged/kelvra" | grep -q "dynamically linked"; then
  grep -q "libc6" <<<"$depends" || fail "a dynamically linked service without libc6 in Depends"
fi

# One unit, kelvra.service, which serves every drive: no template unit for
# further drives, nothing in /lib/systemd/system.
units=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | grep -E '/systemd/(system|user)/.' || true)
[ "$units" = "./usr/lib/systemd/system/kelvra.service" ] ||
  fail "the package's units are not ./usr/lib/systemd/system/kelvra.service alone: $units"

# No errors and no warnings, but for the overrides the package gives with
# their reasons.
if command -v lintian >/dev/null; then
  lintian_status=0
  findings=$(lintian --fail-on error,warning "$deb" 2>&1) || lintian_status=$?
  findings=$(grep -v "running with root privileges" <<<"$findings" || true)
  [ "$lintian_status" -eq 0 ] || fail "lintian: $findings"
  echo "check-package: lintian: ${findings:-no findings}"
else
  echo "check-package: lintian is missing; scripts/install-deps.sh installs it"
fi

trap 'dpkg_retry --purge kelvra >/dev/null 2>&1 || true' EXIT
dpkg_retry -i "$deb" >/dev/null
answer=$(/usr/sbin/kelvra --version)
[ "$answer" = "Kelvra $version" ] || fail "--version answered '$answer'"
/usr/sbin/kelvra --help | grep -q "Program directory (current while it runs): $data/" ||
  fail "--help does not name $data"
[ "$(dpkg -S "$unit")" = "kelvra: $unit" ] || fail "dpkg does not own $unit"
grep -qx "ExecStart=/usr/sbin/kelvra" "$unit" || fail "no unit starting /usr/sbin/kelvra"
[ -L "$wants" ] || fail "the unit is not enabled"
[ ! -e /etc/systemd/system/KelvraService.service ] || fail "a second unit was written"
getent passwd kelvra >/dev/null || fail "no user kelvra"
[ "$(stat -c %U "$data")" = kelvra ] || fail "$data is not the user kelvra's"
[ "$(readlink "$data/Kelvra.dat")" = /etc/kelvra/Kelvra.dat ] || fail "no settings link in $data"
[ -d "$data/registry" ] || fail "installing did not record the service in its registry"
for file in README.md copyright changelog.Debian.gz; do
  [ -f "/usr/share/doc/kelvra/$file" ] || fail "$file is not in /usr/share/doc/kelvra"
done
for page in man8/kelvra.8.gz man5/Kelvra.dat.5.gz; do
  [ -f "/usr/share/man/$page" ] || fail "no man page $page"
done

dpkg_retry -r kelvra >/dev/null
[ ! -e /usr/sbin/kelvra ] || fail "the executable is left after removal"
[ ! -e "$unit" ] || fail "the unit is left after removal"
[ -f /etc/kelvra/Kelvra.dat ] || fail "removal (not purge) deleted the settings"
[ -d "$data" ] || fail "removal (not purge) deleted $data"

dpkg_retry --purge kelvra >/dev/null
for path in "$data" /etc/kelvra "$unit" "$wants" /usr/share/doc/kelvra /opt/kelvra; do
  [ ! -e "$path" ] || fail "$path is left after purge"
done
trap - EXIT
echo "check-package: passed (lintian, installed, answered, removed, purged)"
