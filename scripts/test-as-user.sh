#!/usr/bin/env bash
# Runs the built test suite once more as the unprivileged user kelvratest
# (created when missing), so that what a user without root meets is tested
# too. Run as root. ctest keeps its logs in a directory the user owns; the
# tests come from the build directory, or, when the user cannot read it,
# from a copy of the sources that the user builds.
# Usage: scripts/test-as-user.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
user=kelvratest
jobs=$(nproc)

if ! id "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
fi
work=$(mktemp -d /tmp/kelvra-user-tests.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
chown "$user": "$work"
as_user() { runuser -u "$user" -- env HOME="$work" TMPDIR="$work" "$@"; }

if ! as_user test -x "$build/kelvra_tests" -a -r "$build/CTestTestfile.cmake"; then
  echo "test-as-user: $user cannot read $build; building a copy in $work"
  mkdir "$work/src"
  tar --exclude='./build*' -cf - . | tar -xf - -C "$work/src"
  chown -R "$user": "$work/src"
  as_user cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVRA_BENCH=OFF >/dev/null
  as_user cmake --build "$work/build" -j"$jobs"
  build="$work/build"
fi
printf 'subdirs("%s")\n' "$build" >"$work/CTestTestfile.cmake"
echo "test-as-user: running the suite as $user ($(id -u "$user"))"
as_user ctest --test-dir "$work" --output-on-failure -j"$jobs"
scripts/show-skips.sh "$work"
