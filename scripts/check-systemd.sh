#!/usr/bin/env bash
# Proves the Debian package under a real systemd: boots a minimal Debian in
# a container (systemd-nspawn, no network but its own loopback), installs
# the built package there and checks the service's life as an administrator
# meets it: it runs as its own user and makes a pass, shows the drive's
# figure in its status text and its start in the journal, is confined
# (exposure figure), tells alerts to the journal at their priority, answers
# a reload (refused: the reload fails and the service goes on under the same
# PID; sound: status 0), names a refused start once in the journal, stops with
# status 0, is restarted by the watchdog when it hangs, stays down on a
# refused history file, keeps a disable across a reinstall, can be masked,
# keeps its data on removal and leaves nothing after purge.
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

# Copied in through the container's own mount namespace (its /tmp is its own).
inside sh -c 'cat > /var/tmp/kelvra.deb' <"$deb"
# A minimal Debian: no procps, so nothing of the service may need /bin/kill.
if inside dpkg-query -W -f '${Status}' procps 2>/dev/null | grep -q 'ok installed'; then
  fail "procps is installed in the container; the check needs a system without it"
fi
inside dpkg -i /var/tmp/kelvra.deb >/dev/null || fail "dpkg -i failed"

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
# the drive's figure and the next check.
figure='Drive C: [0-9]+\.[0-9] GiB of [0-9]+\.[0-9] GiB used \([0-9]+%\); next check at [0-9:]+'
status_shown() { inside systemctl status --no-pager "$unit" | grep -Eq "Status: \"$figure"; }
wait_for 20 status_shown || fail "no status text with the drive's figure: $(show StatusText)"
journal_has "starts; program directory $data/" ||
  fail "the start is not in the journal"
[ "$(inside dpkg -S "/lib/systemd/system/$unit")" = "kelvra: /lib/systemd/system/$unit" ] ||
  fail "dpkg does not own the unit"
exposure=$(inside systemd-analyze security "$unit" 2>/dev/null |
             sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure figure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure $exposure is above 2.0"
step "active as kelvra, pass made, status text shown, exposure $exposure"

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
inside dd if=/dev/zero of=/var/tmp/kelvra-fill bs=1M \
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
# (so among what -p warning shows) and in the status text.
journal() { inside journalctl --no-pager -o cat -u "$unit" "$@"; }
alert_in_journal() { journal -p warning | grep '^30100: ' >/dev/null; }
wait_for 20 alert_in_journal || fail "no 30100 alert in journalctl -p warning"
alert_in_status() { show StatusText | grep -Eq "^$figure; alert: "; }
wait_for 20 alert_in_status || fail "no alert in the status text: $(show StatusText)"
step "journal at -p warning: $(journal -p warning | grep -m1 '^30100: ')"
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
alert_lines() { journal | grep -c '^30100: ' || true; }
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
journal -p notice | grep '^51006: ' >/dev/null || fail "no 51006 in the journal after a sound reload"
[ "$(show MainPID)" = "$served_pid" ] || fail "a sound reload changed the PID"
step "sound reload: status 0; $(journal -p notice | grep '^51006: ' | tail -n 1)"
inside sh -c "printf 'MIN:much\r\n' >> /etc/kelvra/Kelvra.dat"
reload_status=0
inside systemctl reload "$unit" 2>/dev/null || reload_status=$?
[ "$reload_status" != 0 ] || fail "a reload of a refused file returned 0"
inside systemctl is-active --quiet "$unit" || fail "the service ended on a refused reload"
[ "$(show MainPID)" = "$served_pid" ] || fail "a refused reload changed the PID"
journal -p err | grep '^31006: .*MUCH' >/dev/null || fail "no 31006 naming the refused value in the journal"
step "refused reload: status $reload_status, still PID $served_pid; $(journal -p err | grep '^31006: ' | tail -n 1)"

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
inside rm -f /var/tmp/kelvra-fill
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

# A refused history file ends it with 65, and it stays down.
inside systemctl stop "$unit"
inside sh -c "printf '1-5x\r\n' > $data/KELVRA.RING"
inside systemctl start "$unit" || true
ended() { [ "$(show ActiveState)" = failed ]; }
wait_for 20 ended || fail "the service did not end on a refused history file"
[ "$(show ExecMainStatus)" = 65 ] || fail "ended with status $(show ExecMainStatus), not 65"
# With the drop-in's RestartSec=1s a restart would have come by now.
restarts=$(show NRestarts)
sleep 4
if [ "$(show ActiveState)" != failed ] || [ "$(show NRestarts)" != "$restarts" ]; then
  fail "restarted after a refused history file"
fi
journal_has "the history file $data/KELVRA\.RING is refused" ||
  fail "the refusal is not in the journal"
inside rm -f "$data/KELVRA.RING" "/etc/systemd/system/$unit.d/test.conf"
inside systemctl daemon-reload
inside systemctl reset-failed "$unit"
step "a refused history file: status 65, not restarted"

# The administrator's disable and mask outlive a reinstall.
inside systemctl disable --quiet "$unit"
inside dpkg -i /var/tmp/kelvra.deb >/dev/null || fail "reinstalling failed"
[ "$(inside systemctl is-enabled "$unit" || true)" = disabled ] || fail "a reinstall enabled the unit again"
inside systemctl enable --quiet "$unit"
inside systemctl mask --quiet "$unit" || fail "systemctl mask failed"
inside systemctl stop "$unit"
if inside systemctl start "$unit" 2>/dev/null; then fail "a masked unit started"; fi
inside dpkg -i /var/tmp/kelvra.deb >/dev/null || fail "reinstalling the masked unit failed"
[ "$(inside systemctl is-enabled "$unit" || true)" = masked ] || fail "a reinstall unmasked the unit"
inside systemctl unmask --quiet "$unit"
inside systemctl start "$unit"
wait_for 20 inside systemctl is-active --quiet "$unit" || fail "not active after unmasking"
step "disable and mask kept across reinstalls"

# ---- Further drives: instances of kelvra@.service --------------------------
# A tmpfs at /srv with 10 MB in it, watched by kelvra@d beside kelvra.service
# with the two commands the README shows (and Metrics:Yes for its figures);
# kelvra.service's ring holds no /srv figure; an instance without settings
# says where they belong; kelvra --status lists C and D; with StatusPage:Yes
# for both, kelvra.service's overview.html lists C and D (at /srv) and links
# d/index.html; a reinstall restarts the instance.
inst=kelvra@d.service
show_inst() { inside systemctl show -p "$1" --value "$inst"; }
inside mkdir -p /srv
inside mount -t tmpfs -o size=64m tmpfs /srv || fail "no tmpfs at /srv"
inside dd if=/dev/zero of=/srv/ten-mb bs=1M count=10 status=none
inside mkdir -p /etc/kelvra/d
inside sh -c "printf 'Drive:D\r\nMount:/srv\r\n' > /etc/kelvra/d/Kelvra.dat"
inside sh -c "printf 'Metrics:Yes\r\n' >> /etc/kelvra/d/Kelvra.dat"
inside sh -c "printf 'StatusPage:Yes\r\n' >> /etc/kelvra/d/Kelvra.dat"
inside systemctl enable --quiet --now "$inst" || fail "systemctl enable --now $inst failed"
wait_for 20 inside systemctl is-active --quiet "$inst" || fail "$inst is not active"
inst_pid=$(show_inst MainPID)
[ "$(inside stat -c %U "/proc/$inst_pid")" = kelvra ] || fail "$inst does not run as kelvra"
wait_for 20 exists_inside "$data/d/kelvra_d.prom" || fail "no $data/d/kelvra_d.prom"
used=$(inside sed -n 's/^kelvra_disk_used_bytes{drive="D",mountpoint="\/srv"} \([0-9]*\)$/\1/p' \
         "$data/d/kelvra_d.prom")
[ -n "$used" ] || fail "the instance's metrics name no mountpoint=\"/srv\": $(inside cat "$data/d/kelvra_d.prom")"
[ "$used" -ge 10000000 ] && [ "$used" -le 12000000 ] || fail "used on /srv is $used, not near 10 MB"
if command -v promtool >/dev/null; then
  inside cat "$data/d/kelvra_d.prom" | promtool check metrics >/dev/null 2>&1 ||
    fail "promtool check metrics refuses kelvra_d.prom"
fi
[ "$(inside readlink "$data/d/Kelvra.dat")" = /etc/kelvra/d/Kelvra.dat ] ||
  fail "the instance does not read /etc/kelvra/d/Kelvra.dat"
exists_inside "$data/d/registry" || fail "the instance has no registry of its own"
inside systemctl is-active --quiet "$unit" || fail "$unit is not active beside $inst"
inst_exposure=$(inside systemd-analyze security "$inst" 2>/dev/null |
                  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
awk -v e="${inst_exposure:-9}" 'BEGIN { exit !(e <= 2.0) }' ||
  fail "exposure of $inst is ${inst_exposure:-unknown}, above 2.0"
exists_inside "$data/kelvra_d.prom" && fail "the instance wrote into kelvra.service's directory"
used_text=$(echo "$used" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
if inside sh -c "grep -q -- '-$used_text\$' $data/KELVRA.RING"; then
  fail "kelvra.service's ring holds the /srv figure $used_text"
fi
# kelvra --status, as a user who may only read, lists both drives: C of
# kelvra.service first, then D of the instance at /srv, both fresh.
wait_for 20 inside runuser -u nobody -- /usr/sbin/kelvra --status >/dev/null ||
  fail "kelvra --status as nobody beside $inst failed: $(inside runuser -u nobody -- /usr/sbin/kelvra --status 2>&1)"
status_out=$(inside runuser -u nobody -- /usr/sbin/kelvra --status)
echo "$status_out" | grep -q '^C ' || fail "kelvra --status shows no row for drive C: $status_out"
echo "$status_out" | grep -q '^D  */srv ' || fail "kelvra --status shows no row for D at /srv: $status_out"
# The overview: kelvra.service, restarted with StatusPage:Yes, makes its
# first pass at once and finds the summary kelvra@d wrote beside its page.
wait_for 20 exists_inside "$data/d/kelvra.status" || fail "no $data/d/kelvra.status"
inside sh -c "printf 'StatusPage:Yes\r\n' >> /etc/kelvra/Kelvra.dat"
inside systemctl restart "$unit" || fail "restarting $unit with StatusPage:Yes failed"
overview_lists_d() { inside grep -q 'href="d/index.html"' "$data/overview.html" 2>/dev/null; }
wait_for 20 overview_lists_d || fail "no $data/overview.html linking d/index.html"
overview=$(inside cat "$data/overview.html")
echo "$overview" | grep -q '<a href="index.html"[^>]*>C</a></th>' ||
  fail "the overview shows no row for drive C: $overview"
echo "$overview" | grep -q '<a href="d/index.html"[^>]*>D</a></th><td>/srv</td>' ||
  fail "the overview shows no row for D at /srv: $overview"
inside systemctl start kelvra@e.service
settings_said() {
  inside journalctl --no-pager -u kelvra@e.service |
    grep -q "its settings belong in /etc/kelvra/e/Kelvra.dat"
}
wait_for 10 settings_said || fail "kelvra@e does not say where its settings belong"
inside systemctl stop kelvra@e.service
inside dpkg -i /var/tmp/kelvra.deb >/dev/null || fail "reinstalling beside $inst failed"
inst_restarted() {
  local pid
  pid=$(show_inst MainPID)
  [ "$pid" != 0 ] && [ "$pid" != "$inst_pid" ] && inside systemctl is-active --quiet "$inst"
}
wait_for 20 inst_restarted || fail "a reinstall did not restart $inst"
[ "$(inside systemctl is-active kelvra@e.service || true)" != active ] ||
  fail "a reinstall started the stopped kelvra@e"
step "kelvra@d watches /srv ($used bytes used, exposure $inst_exposure) beside $unit; --status and overview.html list C and D; a reinstall restarted it"
# ---- end of further drives ---------------------------------------------------

# Removal stops it and keeps the data; purge leaves nothing.
inside dpkg -r kelvra >/dev/null || fail "dpkg -r failed"
if inside systemctl is-active --quiet "$unit"; then fail "still active after removal"; fi
if inside systemctl is-active --quiet kelvra@d.service; then fail "kelvra@d still active after removal"; fi
for path in "$data/C.avg" "$data/KELVRA.RING" /etc/kelvra/Kelvra.dat; do
  exists_inside "$path" || fail "removal deleted $path"
done
if exists_inside /usr/sbin/kelvra; then fail "the executable is left after removal"; fi
inside dpkg --purge kelvra >/dev/null || fail "dpkg --purge failed"
left=$(inside find / -xdev \( -path /proc -o -path /sys -o -path /var/tmp/kelvra.deb \) -prune \
         -o -name '*kelvra*' -print)
[ -z "$left" ] || fail "purge left: $left"
step "removal kept the data; purge left nothing"

echo "check-systemd: passed in $(($(date +%s) - started)) s"
