#!/usr/bin/env bash
# Proves the Debian package under a real systemd: boots a minimal Debian in
# a container (systemd-nspawn, no network but its own loopback), mounts
# file systems of known fill there (tmpfs at /tmp, /srv, /data, /var/tmp
# and /home), installs the built package and checks the service's life as an
# administrator meets it: one process of its own user watches every file
# system with the package's settings, all at one tick, and makes a pass,
# shows the figures in its status text and its start in the journal, is
# confined (exposure figure), tells alerts to the journal at their priority,
# answers a reload (refused: the reload fails and the service goes on under
# the same PID; sound: status 0), names a refused start once in the
# journal, stops with status 0, is restarted by the watchdog when it hangs,
# goes on without a drive whose history file it refuses and stays down when
# it refuses every one, keeps a disable across a reinstall, can be masked,
# lists every drive on its overview page, takes up a drive that kelvra --add
# wrote at a reload, shows an unmounted one as not mounted, keeps its data
# on removal and leaves nothing after purge. Last, an upgrade from the
# package before (with its template unit kelvra@.service, made from the
# built package and tests/packaging/previous/) stops a running kelvra@d,
# and kelvra.service serves d with its history.
#
# The root file system is made once with debootstrap (from the mirror this
# machine's apt uses) and kept in <build>/systemd-root; every run boots it
# with a throw-away overlay, so each run starts from the same clean machine.
# Needs root and CI=true (it boots a container); otherwise it says why it
# skipped.
# Usage: scripts/check-systemd.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
root_dir=$build/systemd-root
log=$build/systemd-root.console.log
unit=kelvra.service
data=/var/lib/kelvra

skip() { echo "check-systemd: skipped: $*"; exit 0; }
fail() {
  echo "check-systemd: FAILED: $*" >&2
  if [ -n "${init_pid:-}" ]; then
    inside systemctl status --no-pager "$unit" >&2 || true
    inside journalctl --no-pager -n 40 -u "$unit" >&2 || true
  fi
  exit 1
}
step() { echo "check-systemd: $*"; }

[ "${CI:-}" = true ] || skip "CI is not true; this boots a container on this machine"
[ "$(id -u)" -eq 0 ] || skip "booting a container needs root"
for tool in debootstrap systemd-nspawn nsenter; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs it)"
done

started=$(date +%s)
version=$(sed -n 's/^project(Kelvra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cmake --build "$build" --target package >/dev/null
deb=$(ls "$build"/kelvra_"$version"-*_amd64.deb 2>/dev/null | head -n 1)
[ -f "$deb" ] || fail "no package kelvra_${version}-*_amd64.deb in $build"

# The package before this one, for the upgrade: the built package with a
# lower version, its units where that package had them (/lib/systemd/system),
# the template unit for further drives it shipped (kept in
# tests/packaging/previous/) and its settings file without AllFileSystems.
# Its maintainer scripts are this package's: those of the package before did
# nothing on an upgrade either (prerm and postrm act on remove and purge).
previous_tree=$build/systemd-root.previous
rm -rf "$previous_tree"
mkdir -p "$previous_tree"
dpkg-deb -R "$deb" "$previous_tree/root"
sed -i "s/^Version: .*/Version: $(dpkg-deb -f "$deb" Version)~previous/" "$previous_tree/root/DEBIAN/control"
mkdir -p "$previous_tree/root/lib/systemd/system"
mv "$previous_tree/root/usr/lib/systemd/system/kelvra.service" "$previous_tree/root/lib/systemd/system/"
rmdir "$previous_tree/root/usr/lib/systemd/system" "$previous_tree/root/usr/lib/systemd" \
  "$previous_tree/root/usr/lib"
cp tests/packaging/previous/kelvra@.service "$previous_tree/root/lib/systemd/system/"
sed -i '/^AllFileSystems:/d' "$previous_tree/root/etc/kelvra/Kelvra.dat"
(cd "$previous_tree/root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
   xargs -0 md5sum) >"$previous_tree/md5sums"
mv "$previous_tree/md5sums" "$previous_tree/root/DEBIAN/md5sums"
previous_deb=$previous_tree/kelvra-previous.deb
dpkg-deb --root-owner-group -b "$previous_tree/root" "$previous_deb" >/dev/null ||
  fail "the package before could not be made"

if [ ! -x "$root_dir/usr/bin/systemctl" ]; then
  # The mirror is the one this machine's apt reads bookworm from.
  mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
             awk '$2 == "bookworm" { print $1; exit }')
  [ -n "$mirror" ] || skip "apt on this machine has no bookworm source to make a root from"
  step "making a minimal Debian root in $root_dir (once)"
  rm -rf "$root_dir.partial"
  # adduser: the package needs it to make its user.
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,adduser \
    bookworm "$root_dir.partial" "$mirror" >"$build/systemd-root.debootstrap.log" 2>&1 ||
    fail "debootstrap failed; see $build/systemd-root.debootstrap.log"
  mv "$root_dir.partial" "$root_dir"
fi

# Boots the container: its own network namespace with loopback only, its
# changes in a tmpfs overlay that goes with it.
step "booting the container"
systemd-nspawn -D "$root_dir" --boot --console=passive --register=no --keep-unit \
  --private-network --volatile=overlay --machine=kelvra-check >"$log" 2>&1 &
nspawn_pid=$!
init_pid=

power_off() {
  if [ -n "${init_pid:-}" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    nsenter -t "$init_pid" -a systemctl poweroff >/dev/null 2>&1 || true
  fi
  for _ in $(seq 60); do
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 "$nspawn_pid" 2>/dev/null; then
    kill -KILL "$nspawn_pid" 2>/dev/null || true
  fi
  wait "$nspawn_pid" 2>/dev/null || true
}
trap power_off EXIT

# Every process below nspawn, depth first.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    echo "$child"
    descendants "$child"
  done
}
for _ in $(seq 100); do
  kill -0 "$nspawn_pid" 2>/dev/null || fail "systemd-nspawn ended; see $log"
  for pid in $(descendants "$nspawn_pid"); do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = systemd ]; then init_pid=$pid; break; fi
  done
  [ -z "$init_pid" ] || break
  sleep 0.2
done
[ -n "$init_pid" ] || fail "no systemd inside the container; see $log"

inside() { nsenter -t "$init_pid" -a "$@"; }
# Waits up to $1 seconds for the command after it to succeed.
# Whether the unit's journal holds a line matching the extended regular
# expression $1 (case ignored with -i as $2). grep reads all of it: with
# pipefail, grep -q leaving early could fail the pipeline on journalctl's
# SIGPIPE although the line is there.
journal_has() {
  inside journalctl --no-pager -u "$unit" | grep -E ${2:-} -- "$1" >/dev/null
}

wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 5))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  return 1
}
system_up() {
  local state
  state=$(inside systemctl is-system-running 2>/dev/null || true)
  [ "$state" = running ] || [ "$state" = degraded ]
}
show() { inside systemctl show -p "$1" --value "$unit"; }
exists_inside() { inside test -e "$1"; }

wait_for 60 system_up || fail "the container's systemd did not come up; see $log"
step "container up ($(inside systemctl is-system-running || true))"

# File systems to watch, mounted before the package comes: each a tmpfs of
# 64 MiB holding one file of a known size. /tmp and /var/tmp among them show
# that the service sees those of the host, not private ones.
fills="/tmp:5 /srv:10 /data:20 /var/tmp:30 /home:40"
for fill in $fills; do
  inside mkdir -p "${fill%%:*}"
  inside mount -t tmpfs -o size=64m tmpfs "${fill%%:*}" || fail "no tmpfs at ${fill%%:*}"
  inside dd if=/dev/zero of="${fill%%:*}/fill" bs=1M count="${fill##*:}" status=none
done

# Copied in through the container's own mount namespace (its /tmp is its
# own), onto the root file system: /var/tmp is one of the watched ones.
inside sh -c 'cat > /root/kelvra.deb' <"$deb"
inside sh -c 'cat > /root/kelvra-previous.deb' <"$previous_deb"
# A minimal Debian: no procps, so nothing of the service may need /bin/kill.
if inside dpkg-query -W -f '${Status}' procps 2>/dev/null | grep -q 'ok installed'; then
  fail "procps is installed in the container; the check needs a system without it"
fi
inside dpkg -i /root/kelvra.deb >/dev/null || fail "dpkg -i failed"

# The processes running /usr/sbin/kelvra.
kelvra_pids() {
  inside sh -c 'for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = /usr/sbin/kelvra ] && echo "${p#/proc/}"; done' || true
}
# The letter of the drive that --status output $1 shows at mount point $2.
letter_at() { awk -v m="$2" '$2 == m && $1 ~ /^[A-Z]$/ { print $1; exit }' <<<"$1"; }
# The exact bytes used that --status output $1 gives for drive $2.
used_of() {
  sed -n "s/^$2: \([0-9,]*\) of [0-9,]* bytes used.*/\1/p" <<<"$1" | tr -d ,
}
# The check time of drive $2 in --status output $1 (its row "D  /srv  10M
# 64M  16%  13/12/2026 09:32:57  -" gives "13/12/2026 09:32:57").
checked_of() { awk -v d="$2" '$1 == d && NF >= 7 { print $(NF - 2), $(NF - 1); exit }' <<<"$1"; }
# Whether $1 bytes are what a file of $2 MiB fills (its pages, and at most a
# MiB more).
near_mib() { [ "$1" -ge $(($2 * 1048576)) ] && [ "$1" -le $((($2 + 1) * 1048576)) ]; }

# Active as its own user, a pass made, a status text shown.
wait_for 20 inside systemctl is-active --quiet "$unit" || fail "$unit is not active after installing"
main_pid=$(show MainPID)
owner=$(inside stat -c %U "/proc/$main_pid")
[ "$owner" = kelvra ] || fail "the service runs as $owner, not kelvra"
wait_for 20 exists_inside "$data/KELVRA.RING" || fail "no pass made: no day ring in $data"
for file in C.avg scrap.txt registry debug.txt; do
  exists_inside "$data/$file" || fail "the pass left no $data/$file"
done
# The status text comes once the pass (with its pause of a second) is over:
# the worst drive's figure (of several, after their count) and the next
# check.
figure='([0-9]+ drives; worst: )?Drive [A-Z]: [0-9]+\.[0-9] GiB of [0-9]+\.[0-9] GiB used \([0-9]+%\); next check at [0-9:]+'
status_shown() { inside systemctl status --no-pager "$unit" | grep -Eq "Status: \"$figure"; }
wait_for 20 status_shown || fail "no status text with the drive's figure: $(show StatusText)"
journal_has "starts; program directory $data/" ||
  fail "the start is not in the journal"
[ "$(inside dpkg -S "/usr/lib/systemd/system/$unit")" = "kelvra: /usr/lib/systemd/system/$unit" ] ||
  fail "dpkg does not own the unit"
exposure=$(inside systemd-analyze security "$unit" 2>/dev/null |
             sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure figure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure $exposure is above 2.0"
step "active as kelvra, pass made, status text shown, exposure $exposure"

# With the package's settings (AllFileSystems:Yes) the one process watches
# every file system: each tmpfs is a drive of its own with the figure of its
# file, all checked at the first tick.
[ "$(kelvra_pids)" = "$main_pid" ] || fail "the kelvra processes are $(kelvra_pids | xargs), not $main_pid alone"
all_listed() {
  local out fill
  out=$(inside /usr/sbin/kelvra --status) || return 1
  for fill in $fills; do [ -n "$(letter_at "$out" "${fill%%:*}")" ] || return 1; done
}
wait_for 20 all_listed || fail "kelvra --status does not list every tmpfs: $(inside /usr/sbin/kelvra --status)"
status_out=$(inside /usr/sbin/kelvra --status)
first_checked=$(checked_of "$status_out" C)
for fill in $fills; do
  letter=$(letter_at "$status_out" "${fill%%:*}")
  used=$(used_of "$status_out" "$letter")
  near_mib "${used:-0}" "${fill##*:}" || fail "drive $letter at ${fill%%:*} used ${used:-nothing}, not ${fill##*:} MiB: $status_out"
  # One tick: the same check time (the ring's last write) to the second, or
  # one second on when the tick crossed one.
  checked=$(checked_of "$status_out" "$letter")
  delta=$(( $(inside date -d "$(awk -F'[/ ]' '{ print $3 "-" $2 "-" $1 " " $4 }' <<<"$checked")" +%s) -
            $(inside date -d "$(awk -F'[/ ]' '{ print $3 "-" $2 "-" $1 " " $4 }' <<<"$first_checked")" +%s) ))
  [ "${delta#-}" -le 1 ] || fail "drive $letter was checked at $checked, C at $first_checked: not one tick"
  inside grep -qx "MountRequired:Yes.\?" "$data/${letter,,}/Kelvra.dat" ||
    fail "the settings the service wrote for ${fill%%:*} hold no MountRequired:Yes"
done
srv_drive=$(letter_at "$status_out" /srv)
[ "$(inside stat -c %U "$data/${srv_drive,,}")" = kelvra ] || fail "the instance directory of /srv is not kelvra's"
step "one process ($main_pid, kelvra) watches every file system, checked at $first_checked:"
echo "$status_out" | sed 's/^/    /'

# A stop ends it with status 0 and says so in the journal.
inside systemctl stop "$unit"
[ "$(show ExecMainStatus)" = 0 ] || fail "stopped with status $(show ExecMainStatus)"
[ "$(show Result)" = success ] || fail "stop result $(show Result)"
journal_has "Kelvra stopped" || fail "the stop is not in the journal"
step "stopped with status 0"

# Every part works under the confinement: with a chart scale and status
# lines recorded, a pass draws the chart, writes the status line to the CSV
# log and sends it as a datagram (received inside the container's own
# network namespace, on its loopback).
inside sh -c "printf 'MIN:0\r\nMAX:1000000000000000\r\nSyslogTrap:5\r\nAlertPercent:1\r\n' \
  >> /etc/kelvra/Kelvra.dat"
datagram=$build/systemd-root.datagram
rm -f "$datagram"
if command -v python3 >/dev/null; then
  nsenter -t "$init_pid" -n python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 514))
s.settimeout(30)
while True:
    data = s.recv(4096)
    if b"50001" in data:
        sys.stdout.buffer.write(data)
        break
' >"$datagram" 2>&1 &
  listener_pid=$!
  sleep 1
fi
# The container's root is a fresh overlay, all but empty: 1 % of it filled
# makes the alert hold.
inside dd if=/dev/zero of=/root/kelvra-fill bs=1M \
  count=$(( $(inside df -Pm / | awk 'NR == 2 { print $2 }') / 50 + 1 )) status=none
inside systemctl start "$unit"
wait_for 20 exists_inside "$data/KELVRA.JPG" || fail "no chart drawn under the confinement"
inside sh -c "grep -q ',50001,' $data/WOLTRAX-*.CSV" || fail "no status line in the CSV log"
if [ -n "${listener_pid:-}" ]; then
  wait "$listener_pid" || true
  grep -q 50001 "$datagram" || fail "no status datagram received: $(cat "$datagram")"
  step "chart drawn, status line logged and sent as a datagram"
else
  step "chart drawn, status line logged (python3 missing: the datagram was not checked)"
fi
# One instance per program directory: a check by hand beside the service
# is refused and touches nothing.
once_status=0
inside runuser -u kelvra -- /usr/sbin/kelvra --once >/dev/null 2>&1 || once_status=$?
[ "$once_status" = 75 ] || fail "--once beside the running service ended with $once_status, not 75"
step "a second instance beside the service: status 75"

# (grep reads to the end: with pipefail, grep -q would fail the pipe when
# journalctl meets the closed pipe.)
# With AlertPercent:1 the alert holds: it is in the journal at priority err
# (so among what -p warning shows) and in the status text. With several
# drives, each journal line about one names it first ("drive C: 30100: ").
journal() { inside journalctl --no-pager -o cat -u "$unit" "$@"; }
own='^(drive C: )?'
alert_in_journal() { journal -p warning | grep -E "${own}30100: " >/dev/null; }
wait_for 20 alert_in_journal || fail "no 30100 alert in journalctl -p warning"
alert_in_status() { show StatusText | grep -Eq "^$figure; alert: "; }
wait_for 20 alert_in_status || fail "no alert in the status text: $(show StatusText)"
step "journal at -p warning: $(journal -p warning | grep -E -m1 "${own}30100: ")"
step "status text: $(show StatusText)"

# kelvra --status beside the service, as a user who may only read: the
# drive's row, status 0, and no file made.
names_before=$(inside ls -A "$data")
status_out=$(inside runuser -u nobody -- /usr/sbin/kelvra --status) ||
  fail "kelvra --status as nobody failed: $status_out"
echo "$status_out" | grep -q '^C ' || fail "kelvra --status shows no row for drive C: $status_out"
[ "$(inside ls -A "$data")" = "$names_before" ] || fail "kelvra --status made a file"
step "kelvra --status as nobody beside the service: status 0"
echo "$status_out" | sed 's/^/    /'

# A restart does not announce the alert that still holds.
alert_lines() { journal | grep -E -c "${own}30100: " || true; }
alerts_before=$(alert_lines)
pid_before=$(show MainPID)
inside systemctl restart "$unit"
checked_again() { [ "$(show MainPID)" != "$pid_before" ] && show StatusText | grep -Eq "^$figure"; }
wait_for 20 checked_again || fail "no check after the restart: $(show StatusText)"
sleep 2
[ "$(alert_lines)" = "$alerts_before" ] || fail "the restart announced the holding alert again"
show StatusText | grep -q '; alert: ' || fail "the alert no longer shows after the restart"
step "restart: the holding alert is not announced again ($alerts_before line in the journal)"

# A reload answers. A sound file: systemctl reload succeeds and the journal
# says the settings are in use; a refused one: the reload fails, the reason
# is in the journal, and the service goes on under the same PID.
served_pid=$(show MainPID)
inside systemctl reload "$unit" || fail "a reload of a sound file failed"
journal -p notice | grep -E "${own}51006: " >/dev/null || fail "no 51006 in the journal after a sound reload"
[ "$(show MainPID)" = "$served_pid" ] || fail "a sound reload changed the PID"
step "sound reload: status 0; $(journal -p notice | grep -E "${own}51006: " | tail -n 1)"
inside sh -c "printf 'MIN:much\r\n' >> /etc/kelvra/Kelvra.dat"
reload_status=0
inside systemctl reload "$unit" 2>/dev/null || reload_status=$?
[ "$reload_status" != 0 ] || fail "a reload of a refused file returned 0"
inside systemctl is-active --quiet "$unit" || fail "the service ended on a refused reload"
[ "$(show MainPID)" = "$served_pid" ] || fail "a refused reload changed the PID"
journal -p err | grep -E "${own}31006: .*MUCH" >/dev/null || fail "no 31006 naming the refused value in the journal"
step "refused reload: status $reload_status, still PID $served_pid; $(journal -p err | grep -E "${own}31006: " | tail -n 1)"

# A start refused for the same file: one line in the journal, at err.
inside systemctl stop "$unit"
cursor=$(inside journalctl --no-pager -n 0 --show-cursor | sed -n 's/^-- cursor: //p')
inside systemctl start "$unit" 2>/dev/null && fail "a start with MIN:much succeeded"
since_start() { journal --after-cursor "$cursor" "$@"; }
refused_lines=$(since_start | grep -c "MUCH" || true)
[ "$refused_lines" = 1 ] || fail "the refused start is in the journal $refused_lines times: $(since_start)"
# (journalctl of bookworm drops -p when --after-cursor or --since is given,
# so the priority is read from the entry itself.)
since_start -o json | grep 'MUCH' | grep '"PRIORITY":"3"' >/dev/null ||
  fail "the refused start is not at priority err: $(since_start -o json | grep MUCH)"
step "refused start, once in the journal, at err: $(since_start | grep MUCH)"
step "journalctl -u kelvra -p warning, as the administrator sees it:"
inside journalctl --no-pager -u "$unit" -p warning | sed 's/^/    /'
inside sed -i '/^MIN:much/d' /etc/kelvra/Kelvra.dat
inside rm -f /root/kelvra-fill
inside systemctl reset-failed "$unit"

# A hung service (stopped by SIGSTOP) is killed and started again by the
# watchdog; a drop-in shortens the times for the test.
inside mkdir -p "/etc/systemd/system/$unit.d"
inside sh -c "printf '[Service]\nWatchdogSec=3s\nRestartSec=1s\nTimeoutStopSec=2s\n' \
  > /etc/systemd/system/$unit.d/test.conf"
inside systemctl daemon-reload
inside systemctl start "$unit"
wait_for 20 inside systemctl is-active --quiet "$unit" || fail "not active with the drop-in"
hung_pid=$(show MainPID)
restarts=$(show NRestarts)
inside sh -c "kill -STOP $hung_pid"
restarted() {
  local pid
  pid=$(show MainPID)
  [ "$pid" != 0 ] && [ "$pid" != "$hung_pid" ] && inside systemctl is-active --quiet "$unit"
}
wait_for 40 restarted || fail "the watchdog did not restart the stopped service"
[ "$(show NRestarts)" -gt "$restarts" ] || fail "no restart counted"
wait_for 10 journal_has "watchdog timeout" -i || fail "no watchdog timeout in the journal"
step "the watchdog restarted the stopped service"

# A refused history file stops the checks of its drive; the service goes on
# with the others. When it refuses the history of every drive, it ends with
# 65 and stays down.
ended() { [ "$(show ActiveState)" = failed ]; }
inside systemctl stop "$unit"
inside sh -c "printf '1-5x\r\n' > $data/KELVRA.RING"
inside systemctl start "$unit" || fail "a start with a refused ring of C failed"
c_stopped() { journal_has "drive C \($data/\): no longer checked: the history file $data/KELVRA\.RING is refused"; }
wait_for 20 c_stopped || fail "the journal does not say that drive C is no longer checked"
sleep 2
inside systemctl is-active --quiet "$unit" || fail "the service ended on the refused ring of C alone"
show StatusText | grep -Eq "^$figure" || fail "no figure of the other drives in the status text: $(show StatusText)"
step "a refused history file of C: C no longer checked, the service goes on: $(show StatusText)"
inside systemctl stop "$unit"
rings=$(inside sh -c "ls -d $data/KELVRA.RING $data/[a-z]/KELVRA.RING")
for ring in $rings; do inside sh -c "printf '1-5x\r\n' > $ring"; done
inside systemctl start "$unit" || true
wait_for 20 ended || fail "the service did not end when it refused every history file"
[ "$(show ExecMainStatus)" = 65 ] || fail "ended with status $(show ExecMainStatus), not 65"
# With the drop-in's RestartSec=1s a restart would have come by now.
restarts=$(show NRestarts)
sleep 4
if [ "$(show ActiveState)" != failed ] || [ "$(show NRestarts)" != "$restarts" ]; then
  fail "restarted after refused history files"
fi
journal_has "the history file $data/KELVRA\.RING is refused" ||
  fail "the refusal is not in the journal"
for ring in $rings; do inside rm -f "$ring"; done
inside rm -f "/etc/systemd/system/$unit.d/test.conf"
inside systemctl daemon-reload
inside systemctl reset-failed "$unit"
step "every history file refused ($(wc -w <<<"$rings")): status 65, not restarted"

# The administrator's disable and mask outlive a reinstall.
inside systemctl disable --quiet "$unit"
inside dpkg -i /root/kelvra.deb >/dev/null || fail "reinstalling failed"
[ "$(inside systemctl is-enabled "$unit" || true)" = disabled ] || fail "a reinstall enabled the unit again"
inside systemctl enable --quiet "$unit"
inside systemctl mask --quiet "$unit" || fail "systemctl mask failed"
inside systemctl stop "$unit"
if inside systemctl start "$unit" 2>/dev/null; then fail "a masked unit started"; fi
inside dpkg -i /root/kelvra.deb >/dev/null || fail "reinstalling the masked unit failed"
[ "$(inside systemctl is-enabled "$unit" || true)" = masked ] || fail "a reinstall unmasked the unit"
inside systemctl unmask --quiet "$unit"
inside systemctl start "$unit"
wait_for 20 inside systemctl is-active --quiet "$unit" || fail "not active after unmasking"
step "disable and mask kept across reinstalls"

# ---- Every drive on one page; a drive added; one unmounted ---------------
# StatusPage:Yes and Metrics:Yes for C and for every further drive (whose
# settings took the keys of C's when the service wrote them, so they are
# set in each), and AllFileSystems off, so that the next file system waits
# for kelvra --add. A reload would apply them at the next tick, five minutes
# on; a restart makes that tick now: the overview lists C and every tmpfs
# with its mount point and figure, and each drive has its metrics file in
# its own directory.
inside sh -c "printf 'StatusPage:Yes\r\nMetrics:Yes\r\nAllFileSystems:No\r\n' >> /etc/kelvra/Kelvra.dat"
for settings in $(inside sh -c "ls $data/[a-z]/Kelvra.dat"); do
  inside runuser -u kelvra -- sh -c "printf 'StatusPage:Yes\r\nMetrics:Yes\r\n' >> $settings"
done
inside systemctl restart "$unit" || fail "a restart with StatusPage:Yes failed"
letters=$(inside /usr/sbin/kelvra --status) || fail "kelvra --status failed: $letters"
# The overview's row of drive $1 at mount point $2, up to its used bytes.
overview_row() {
  inside grep -o "<a href=\"[a-z]*/*index.html\"[^>]*>$1</a></th><td>$2</td><td title=\"[0-9,]* bytes\">" \
    "$data/overview.html" 2>/dev/null
}
overview_full() {
  local fill
  overview_row C / >/dev/null || return 1
  for fill in $fills; do
    overview_row "$(letter_at "$letters" "${fill%%:*}")" "${fill%%:*}" >/dev/null || return 1
  done
}
wait_for 20 overview_full || fail "the overview does not list every drive with a figure: $(inside cat "$data/overview.html")"
for fill in $fills; do
  bytes=$(overview_row "$(letter_at "$letters" "${fill%%:*}")" "${fill%%:*}" |
            sed 's/.*title="\([0-9,]*\) bytes">$/\1/' | tr -d ,)
  near_mib "$bytes" "${fill##*:}" || fail "the overview gives ${fill%%:*} $bytes bytes used"
done
srv_prom=$data/${srv_drive,,}/kelvra_${srv_drive,,}.prom
wait_for 10 exists_inside "$srv_prom" || fail "no $srv_prom"
used=$(inside sed -n "s/^kelvra_disk_used_bytes{drive=\"$srv_drive\",mountpoint=\"\/srv\"} \([0-9]*\)$/\1/p" "$srv_prom")
near_mib "${used:-0}" 10 || fail "the metrics of /srv give no 10 MiB used: $(inside cat "$srv_prom")"
if command -v promtool >/dev/null; then
  inside cat "$srv_prom" | promtool check metrics >/dev/null 2>&1 || fail "promtool check metrics refuses $srv_prom"
fi
exists_inside "$data/kelvra_${srv_drive,,}.prom" && fail "drive $srv_drive wrote its metrics into C's directory"
used_text=$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$used")
inside grep -q -- "-$used_text.\?\$" "$data/KELVRA.RING" && fail "C's day ring holds the /srv figure $used_text"
step "overview.html lists C and every tmpfs with its mount point and figure; $srv_prom: $used bytes used at /srv"
served_pid=$(show MainPID)

# A tmpfs mounted now, given a drive by kelvra --add (as root, into /etc)
# and taken up at the reload: checked within seconds, its files in its
# instance directory.
inside mkdir -p /mnt/extra
inside mount -t tmpfs -o size=64m tmpfs /mnt/extra || fail "no tmpfs at /mnt/extra"
inside dd if=/dev/zero of=/mnt/extra/fill bs=1M count=50 status=none
added=$(inside /usr/sbin/kelvra --add /mnt/extra) || fail "kelvra --add /mnt/extra failed: $added"
extra=$(sed -n 's/^Drive \([A-Z]\) watches the file system mounted at \/mnt\/extra\.$/\1/p' <<<"$added")
[ -n "$extra" ] || fail "kelvra --add names no drive: $added"
grep -q "systemctl reload kelvra" <<<"$added" || fail "kelvra --add does not say to reload: $added"
inside grep -qx "Mount:/mnt/extra.\?" "/etc/kelvra/${extra,,}/Kelvra.dat" ||
  fail "kelvra --add wrote no /etc/kelvra/${extra,,}/Kelvra.dat for /mnt/extra"
reload_started=$(date +%s%N)
inside systemctl reload "$unit" || fail "the reload after kelvra --add failed"
extra_checked() {
  inside grep -qx "Used:5242880[0-9]*.\?" "$data/${extra,,}/kelvra.status" &&
    inside grep -qx "Mount:/mnt/extra.\?" "$data/${extra,,}/kelvra.status"
}
wait_for 20 extra_checked || fail "drive $extra at /mnt/extra not checked after the reload"
added_ms=$((($(date +%s%N) - reload_started) / 1000000))
near_mib "$(inside sed -n 's/^Used:\([0-9]*\).*/\1/p' "$data/${extra,,}/kelvra.status")" 50 ||
  fail "drive $extra: $(inside cat "$data/${extra,,}/kelvra.status")"
journal_has "drive $extra: 50001: .* 52,4[0-9,]* bytes" || fail "no status line of drive $extra in the journal"
[ "$(show MainPID)" = "$served_pid" ] || fail "the reload changed the PID"
step "kelvra --add /mnt/extra: drive $extra, checked $added_ms ms after the reload: $(journal | grep "^drive $extra: 50001: " | tail -n 1)"

# /data unmounted while the service runs: it goes on, and the check of the
# drive (the one a restart brings at once, rather than five minutes on)
# files no figure and says "not mounted".
data_drive=$(letter_at "$(inside /usr/sbin/kelvra --status)" /data)
inside umount /data || fail "umount /data failed"
sleep 1
{ inside systemctl is-active --quiet "$unit" && [ "$(show MainPID)" = "$served_pid" ]; } ||
  fail "the service did not stay up when /data was unmounted"
inside systemctl restart "$unit"
not_mounted() { show StatusText | grep -q "worst: Drive $data_drive: not mounted"; }
wait_for 20 not_mounted || fail "the status text does not say that drive $data_drive is not mounted: $(show StatusText)"
journal_has "drive $data_drive: 30003: .*not mounted" || fail "no 30003 naming drive $data_drive not mounted"
unmounted_pid=$(show MainPID)
sleep 2
{ inside systemctl is-active --quiet "$unit" && [ "$(show MainPID)" = "$unmounted_pid" ]; } ||
  fail "the service did not stay up with /data unmounted"
status_out=$(inside /usr/sbin/kelvra --status) && fail "kelvra --status exits 0 with /data unmounted"
awk -v d="$data_drive" '$1 == d' <<<"$status_out" | grep -q ' - ' ||
  fail "kelvra --status shows a figure for the unmounted drive $data_drive: $status_out"
step "/data unmounted: the service stays up; $(show StatusText)"
echo "$status_out" | sed 's/^/    /'
# ---- end of the drives ---------------------------------------------------------

# Removal stops it and keeps the data; purge leaves nothing.
inside dpkg -r kelvra >/dev/null || fail "dpkg -r failed"
if inside systemctl is-active --quiet "$unit"; then fail "still active after removal"; fi
for path in "$data/C.avg" "$data/KELVRA.RING" /etc/kelvra/Kelvra.dat; do
  exists_inside "$path" || fail "removal deleted $path"
done
if exists_inside /usr/sbin/kelvra; then fail "the executable is left after removal"; fi
inside dpkg --purge kelvra >/dev/null || fail "dpkg --purge failed"
left=$(inside find / -xdev \( -path /proc -o -path /sys -o -path '/root/kelvra*.deb' \) -prune \
         -o -name '*kelvra*' -print)
[ -z "$left" ] || fail "purge left: $left"
step "removal kept the data; purge left nothing"

# ---- An upgrade from the package with the template unit ----------------------
# The package before, with kelvra@d watching /srv from a day ring and daily
# averages of known figures; then this package over it: kelvra@d is
# stopped and disabled, and kelvra.service serves d with its history.
inside dpkg -i /root/kelvra-previous.deb >/dev/null || fail "installing the package before failed"
inst=kelvra@d.service
show_inst() { inside systemctl show -p "$1" --value "$inst"; }
inside mkdir -p /etc/kelvra/d
inside sh -c "printf 'Drive:D\r\nMount:/srv\r\n' > /etc/kelvra/d/Kelvra.dat"
# Three figures in slots a day ahead of now (yesterday's, in a day ring) and
# three days before today in the averages; files as the service's user.
slot=$(( ($(inside date +%-H) * 60 + $(inside date +%-M)) / 5 ))
today=$(( $(inside date -d "$(inside date +%F) 00:00 UTC" +%s) / 86400 + 25569 ))
inside runuser -u kelvra -- mkdir -p "$data/d"
inside runuser -u kelvra -- sh -c "printf '%s\r\n' $(( (slot + 100) % 288 ))-7,000,001 \
  $(( (slot + 101) % 288 ))-7,000,002 $(( (slot + 102) % 288 ))-7,000,003 > $data/d/D.log"
inside runuser -u kelvra -- sh -c "printf '%s\r\n' $((today - 3))-5,000,001 \
  $((today - 2))-5,000,002 $((today - 1))-5,000,003 > $data/d/D.avg"
inside systemctl enable --quiet --now "$inst" || fail "systemctl enable --now $inst failed"
inst_checked() { inside grep -q -- '-10,[0-9]\{3\},[0-9]\{3\}.\?$' "$data/d/D.log"; }
wait_for 20 inst_checked || fail "$inst made no check of /srv: $(inside cat "$data/d/D.log")"
inst_pid=$(show_inst MainPID)
[ "$(inside stat -c %U "/proc/$inst_pid")" = kelvra ] || fail "$inst does not run as kelvra"
ring_written=$(inside stat -c %.9Y "$data/d/D.log")
inside dpkg -i /root/kelvra.deb >/dev/null || fail "the upgrade failed"
[ "$(inside systemctl is-active "$inst" || true)" != active ] || fail "$inst still runs after the upgrade"
inside test -e "/proc/$inst_pid" && fail "the process of $inst ($inst_pid) still runs"
[ "$(inside systemctl is-enabled "$inst" 2>/dev/null || true)" != enabled ] || fail "$inst is still enabled"
inside sh -c 'ls /etc/systemd/system/*.wants/kelvra@* 2>/dev/null' && fail "an enablement link of kelvra@ is left"
exists_inside /usr/lib/systemd/system/kelvra@.service && fail "the template unit is left after the upgrade"
[ "$(inside dpkg -S "/usr/lib/systemd/system/$unit")" = "kelvra: /usr/lib/systemd/system/$unit" ] ||
  fail "the upgrade lost the unit moved from /lib/systemd/system"
wait_for 20 inside systemctl is-active --quiet "$unit" || fail "$unit is not active after the upgrade"
# kelvra@d is gone, so the next write of d's ring is kelvra.service's.
served_since_upgrade() {
  [ "$(inside stat -c %.9Y "$data/d/D.log")" != "$ring_written" ] &&
    [ "$(kelvra_pids)" = "$(show MainPID)" ]
}
wait_for 20 served_since_upgrade || fail "$unit does not check d after the upgrade (kelvra processes: $(kelvra_pids | xargs))"
ring=$(inside cat "$data/d/D.log")
for figure_line in "$(( (slot + 100) % 288 ))-7,000,001" "$(( (slot + 101) % 288 ))-7,000,002" \
                   "$(( (slot + 102) % 288 ))-7,000,003"; do
  grep -q "^$figure_line.\?$" <<<"$ring" || fail "d's day ring lost $figure_line: $ring"
done
grep -q -- '-10,[0-9]\{3\},[0-9]\{3\}.\?$' <<<"$ring" || fail "d's day ring holds no figure of /srv: $ring"
averages=$(inside cat "$data/d/D.avg")
for day in $((today - 3))-5,000,001 $((today - 2))-5,000,002 $((today - 1))-5,000,003; do
  grep -q "^$day" <<<"$averages" || fail "d's daily averages lost the line $day: $averages"
done
# Today's average (of the day the check fell on, should midnight have come).
grep -q "^$(( $(inside date -d "$(inside date +%F) 00:00 UTC" +%s) / 86400 + 25569 ))-" <<<"$averages" ||
  fail "d's daily averages hold no line of today: $averages"
status_out=$(inside /usr/sbin/kelvra --status) || true
near_mib "$(used_of "$status_out" D)" 10 || fail "kelvra --status shows no /srv figure for D: $status_out"
step "upgrade from $(dpkg-deb -f "$previous_deb" Version): $inst stopped and disabled, $unit serves d with its day ring and averages:"
awk -v d=D '$1 == d || $1 == d ":"' <<<"$status_out" | sed 's/^/    /'

echo "check-systemd: passed in $(($(date +%s) - started)) s"
