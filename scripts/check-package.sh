#!/usr/bin/env bash
# Checks the Debian package as a user meets it: builds it, installs it with
# dpkg, sees the service answer and its unit in place, removes it (the
# settings stay), purges it and sees nothing left. This changes the machine,
# so it runs only as root with CI=true (a build machine); otherwise, or when
# Kelvra is already installed here, it says why it skipped.
# Usage: scripts/check-package.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program_dir=/opt/kelvra
unit=/etc/systemd/system/KelvraService.service
wants=/etc/systemd/system/multi-user.target.wants/KelvraService.service

skip() { echo "check-package: skipped: $*"; exit 0; }
fail() { echo "check-package: FAILED: $*" >&2; exit 1; }

[ "${CI:-}" = true ] || skip "CI is not true; installing a package would change this machine"
[ "$(id -u)" -eq 0 ] || skip "dpkg needs root"
if dpkg-query -W -f='${Status}' kelvra 2>/dev/null | grep -q installed; then
  skip "the kelvra package is installed on this machine"
fi
for path in "$program_dir" /var/lib/kelvra "$unit"; do
  [ ! -e "$path" ] || skip "$path exists on this machine"
done

# Another apt or dpkg may hold the lock for a moment.
dpkg_retry() {
  local out
  for _ in $(seq 30); do
    if out=$(dpkg "$@" 2>&1); then echo "$out"; return 0; fi
    grep -qi "lock" <<<"$out" || { echo "$out" >&2; return 1; }
    sleep 2
  done
  echo "$out" >&2
  return 1
}

version=$(sed -n 's/^project(Kelvra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cmake --build "$build" --target package >/dev/null
deb="$build/kelvra_${version}_amd64.deb"
[ -f "$deb" ] || fail "$deb was not made"
depends=$(dpkg-deb -f "$deb" Depends)
echo "check-package: $deb, Depends: $depends"
# The Depends come from the shared libraries the executable uses.
if file -L "$build/kelvra" | grep -q "dynamically linked"; then
  grep -q "libc6" <<<"$depends" || fail "a dynamically linked service without libc6 in Depends"
fi

trap 'dpkg --purge kelvra >/dev/null 2>&1 || true' EXIT
dpkg_retry -i "$deb" >/dev/null
answer=$("$program_dir/kelvra" --version)
[ "$answer" = "Kelvra $version" ] || fail "--version answered '$answer'"
grep -qx "ExecStart=$program_dir/kelvra" "$unit" || fail "no unit starting $program_dir/kelvra"
[ -L "$wants" ] || fail "the unit is not enabled"
[ -f "$program_dir/Kelvra.dat" ] || fail "installing did not create the settings"
for file in README.md copyright; do
  [ -f "$program_dir/$file" ] || fail "$file is not in $program_dir"
done

dpkg_retry -r kelvra >/dev/null
[ ! -e "$unit" ] || fail "the unit is left after removal"
[ ! -e "$wants" ] || fail "the unit is still enabled after removal"
[ ! -e "$program_dir/kelvra" ] || fail "the executable is left after removal"
[ -f "$program_dir/Kelvra.dat" ] || fail "removal (not purge) deleted the settings"

dpkg_retry --purge kelvra >/dev/null
[ ! -e "$program_dir" ] || fail "$program_dir is left after purge"
[ ! -e /var/lib/kelvra ] || fail "/var/lib/kelvra is left after purge"
[ ! -e "$unit" ] || fail "the unit is left after purge"
trap - EXIT
echo "check-package: passed (installed, answered, removed, purged)"
