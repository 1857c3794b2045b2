#!/usr/bin/env bash
# Writes the list of functions that the running service executes after
# start-up (the main thread's signal loop, the service thread and its check
# passes, the worker threads) to hot_code.txt beside this script, for the linker to lay out
# together at the start of the code (see the link section of
# CMakeLists.txt). Run it again when the pass's code has changed much; a
# function missing from the list only costs the window of code it lies in.
#
# Needs valgrind and faketime. Usage: order_hot_code.sh [build/kelvra]
# Runs the service twice for a minute of real time (a dozen passes on a
# clock sixty times as fast, under callgrind) in a temporary program
# directory with a day of history, as a service that has run for months:
# once for drive C, once as an instance for another drive with a Mount.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "${1:-$here/../../build/kelvra}")
command -v valgrind > /dev/null || { echo "needs valgrind" >&2; exit 1; }
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 | head -1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/kelvra"
today=$(( $(date -d 2026-12-11 +%s) / 86400 + 25569 ))
# A program directory with a day of history for drive $2 and settings $3.
seed() {
  mkdir -p "$1"
  printf '%s' "$3" > "$1/Kelvra.dat"
  awk 'BEGIN { for (k = 0; k < 288; ++k) printf "%d-%d,%03d,000,000\r\n", k, 40 + k % 9, (k * 37) % 1000 }' \
    > "$1/$2.log"
  awk -v today="$today" 'BEGIN { for (d = today - 287; d < today; ++d)
    printf "%d-44,%03d,000,000\r\n", d, (d % 97) * 10 }' > "$1/$2.avg"
}
# Runs the service under callgrind in directory $1 with arguments $3...,
# writing the profile to $2.
profile() {
  local dir=$1 out=$2
  shift 2
  (cd "$dir" && LD_PRELOAD="$faketime_lib" FAKETIME="@2026-12-11 00:00:00 x60" \
    KELVRA_REGISTRY_ROOT="$dir/registry" timeout -s INT 70 \
    valgrind --tool=callgrind --demangle=no --dump-instr=yes --dump-line=no \
    --callgrind-out-file="$out" \
    --toggle-collect='_ZN6kelvra21RunServiceApplication*' \
    --toggle-collect='execute_native_thread_routine' \
    --toggle-collect='_ZN6kelvra13WorkerThreads4LoopEPv' "$work/kelvra" "$@" > /dev/null 2>&1) || true
}
# The service as the package runs it: drive C in the executable's
# directory, and an instance for drive D in a directory of its own that
# measures a mount point named in its settings.
seed "$work" C $'Drive:C\r\nSyslog:127.0.0.1\r\nSyslogTrap:7\r\n'
profile "$work" "$work/callgrind.out"
seed "$work/d" D $'Drive:D\r\nMount:/tmp\r\nSyslog:127.0.0.1\r\nSyslogTrap:7\r\n'
profile "$work/d" "$work/callgrind-instance.out" --directory "$work/d" D
# The functions that hold the instructions executed within the program
# itself, in the order the current build lays them out; local labels of the
# JPEG library's assembly code left out (their functions are listed).
nm -n "$work/kelvra" | perl -e '
  my %names; my ($ours, $call, $at) = (0, 0, 0); my %hit;
  sub named { my ($s) = @_; if ($s =~ /^\((\d+)\)(?: (.*))?$/) { $names{$1} = $2 if defined $2; return $names{$1} } $s }
  for my $file (@ARGV[0 .. $#ARGV - 1]) {
  open(my $cg, "<", $file) or die;
  %names = ();
  while (<$cg>) {
    chomp;
    if (/^ob=(.*)/) { $ours = (named($1) eq $ARGV[-1]); next }
    if (/^cob=(.*)/) { named($1); next }
    if (/^calls=/) { $call = 1; next }
    next unless /^(0x[0-9a-f]+|[+-]\d+|\*)/;
    my $p = $1;
    if ($p =~ /^0x/) { $at = hex($p) } elsif ($p =~ /^\+(\d+)/) { $at += $1 } elsif ($p =~ /^-(\d+)/) { $at -= $1 }
    if ($call) { $call = 0; next }
    $hit{$at} = 1 if $ours;
  }
  }
  my @hits = sort { $a <=> $b } keys %hit;
  my @symbols;
  while (<STDIN>) { my @f = split; push @symbols, [hex($f[0]), $f[2]] if @f == 3 && $f[1] =~ /^[TtWw]$/ }
  my ($i, %seen) = (0);
  for my $k (0 .. $#symbols) {
    my $end = $k < $#symbols ? $symbols[$k + 1][0] : ~0;
    my $used = 0;
    while ($i < @hits && $hits[$i] < $end) { $used = 1 if $hits[$i] >= $symbols[$k][0]; ++$i }
    my $name = $symbols[$k][1];
    my $label = $name =~ /\./ && $name !~ /\.(?:isra|part|constprop|lto_priv)\.\d+$/;
    print "$name\n" if $used && !$label && !$seen{$name}++;
  }' "$work/callgrind.out" "$work/callgrind-instance.out" "$work/kelvra" > "$work/hot_code.txt"
[ -s "$work/hot_code.txt" ] || { echo "the service ran no code under callgrind" >&2; exit 1; }
mv "$work/hot_code.txt" "$here/hot_code.txt"
echo "$(wc -l < "$here/hot_code.txt") functions written to $here/hot_code.txt"
