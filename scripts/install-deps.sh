#!/usr/bin/env bash
# Installs the Debian packages that Kelvra needs, only those that are
# missing. With --run: only what building and running the service needs
# (scripts/run.sh). Without: that and everything the tests, the benchmark,
# the fuzzing and the package check need (scripts/test.sh). prometheus (for
# promtool) and prometheus-node-exporter serve the metrics tests; on a
# machine run by systemd their packages also enable and start their own
# services, so the demo never installs them.
# Usage: scripts/install-deps.sh [--run]
set -euo pipefail
# Building and running the service: the compiler and the development
# packages of libjpeg and pugixml (linked in statically).
run_packages=(cmake make g++ pkg-config libjpeg62-turbo-dev libpugixml-dev)
# dpkg-dev and file: the Debian package's dependencies are worked out with
# dpkg-shlibdeps. util-linux and passwd: the test run as an unprivileged
# user (runuser, useradd). faketime: the benchmark runs the service under a
# fast fake clock. lld: the service is linked with its pass code laid out
# together (CMakeLists.txt). collectd-core: the benchmark's footprint line
# runs collectd beside the service with a configuration of its own; the
# package's service does not start without /etc/collectd/collectd.conf,
# which only the collectd package brings. chromium-headless-shell: the
# status page is rendered by a real browser in a test. debootstrap,
# systemd-container and lintian: the package is checked by lintian and under
# a real systemd in a container (scripts/check-systemd.sh).
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils
               dpkg-dev file util-linux passwd prometheus prometheus-node-exporter
               clang libclang-rt-dev faketime lld collectd-core
               chromium-headless-shell debootstrap systemd-container lintian)
case "${1:-}" in
  --run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Another apt-get or dpkg (an unattended upgrade, a second run of this
# script) may hold the package manager's locks for minutes. apt-get waits up
# to lock_wait seconds for dpkg's lock (DPkg::Lock::Timeout); the locks of
# the package lists and of the download directory, which no option makes it
# wait for, are tried again every 5 seconds until then. Any other failure
# ends the script at once.
lock_wait=${KELVRA_LOCK_WAIT:-600}
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt_get() {
  local deadline=$((SECONDS + lock_wait)) log status
  log=$(mktemp)
  while :; do
    status=0
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>&1 | tee "$log" || status=$?
    if [ "$status" -eq 0 ] || ! grep -q "Could not get lock" "$log" || ((SECONDS >= deadline)); then
      rm -f "$log"
      return "$status"
    fi
    echo "install-deps: another package manager holds its lock; trying again in 5 s" >&2
    sleep 5
  done
}

if ((${#missing[@]})); then
  apt_get update -qq
  apt_get install -y -qq "${missing[@]}"
fi
