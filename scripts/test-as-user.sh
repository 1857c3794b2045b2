#!/usr/bin/env bash
# Runs the built test suite once more as the unprivileged user kelvratest,
# so that what a user without root meets is tested too. Run as root. The
# user is created for the run and removed again afterwards (a user of that
# name that existed before is used and left alone). ctest keeps its logs in
# a directory the user owns; the tests come from the build directory, or,
# when the user cannot read it, from a copy of the sources that the user
# builds. Nothing stays behind.
# Usage: scripts/test-as-user.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
user=kelvratest
jobs=$(nproc)

created_user=0
work=""
cleanup() {
  [ -n "$work" ] && rm -rf "$work"
  if [ "$created_user" = 1 ]; then
    userdel "$user" 2>/dev/null || echo "test-as-user: could not remove the user $user" >&2
  fi
}
trap cleanup EXIT
if ! id "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  created_user=1
fi
work=$(mktemp -d /tmp/kelvra-user-tests.XXXXXX)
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
