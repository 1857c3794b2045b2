#!/usr/bin/env bash
# Installs what building and running the service needs (only what is
# missing), builds the service alone into build-run/, and serves it in the
# foreground from a demo program directory, build-run/demo. At start it
# prints where that directory and its files are, then the status line of
# every check (every five minutes, the first at once). Stop it with Ctrl-C.
# Arguments go to the service (e.g. a drive letter: scripts/run.sh D).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-run -j"$(nproc)" --target kelvra
demo=$(pwd)/build-run/demo
mkdir -p "$demo"
cp -f build-run/kelvra "$demo/kelvra"
# The demo's settings differ from the shipped defaults in two places: the
# status line of every check (severity 5) is logged, and the chart's scale
# starts at 0 so that the first check already draws it.
if [ ! -f "$demo/Kelvra.dat" ]; then
  printf '%s\r\n' "RunAsDaemon:No" "RemoteComputer:" "Debug:No" "Drive:C" "Title:Kelvra demo" \
    "MIN:0" "MAX:-1" "LogFile:Kelvra.ring" "JPGFile:Kelvra.JPG" "Syslog:127.0.0.1" \
    "SyslogTrap:5" "DaysOfFilesRetained:7" > "$demo/Kelvra.dat"
fi
cat <<TEXT
Program directory: $demo
  Kelvra.dat             settings (kelvra --check reads them; SIGHUP re-reads them)
  KELVRA.JPG             the usage chart, redrawn at every check
  KELVRA.RING, C.avg     the day's figures and the daily averages
  WOLTRAX-yyyymmdd.CSV   the day's log; its status lines follow here
Stop with Ctrl-C.
TEXT

"$demo/kelvra" "$@" &
pid=$!
trap 'kill -INT "$pid" 2>/dev/null || true' INT TERM

# Prints the text of each new status line (code 50001) of the day's log.
file="" seen=0
while kill -0 "$pid" 2>/dev/null; do
  newest=$(ls -1 "$demo"/WOLTRAX-*.CSV 2>/dev/null | tail -n 1 || true)
  if [ "$newest" != "$file" ]; then file=$newest seen=0; fi
  if [ -n "$file" ]; then
    lines=$(wc -l <"$file")
    if [ "$lines" -gt "$seen" ]; then
      tail -n +"$((seen + 1))" "$file" | head -n "$((lines - seen))" |
        sed -n 's/^[^,]*,"[^"]*","[^"]*",50001,"\(.*\)"\r\{0,1\}$/\1/p'
      seen=$lines
    fi
  fi
  sleep 1
done
status=0
wait "$pid" || status=$?
exit "$status"
