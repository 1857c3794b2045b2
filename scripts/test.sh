#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer. Run
# as root, it also runs the normal build's suite as an unprivileged user,
# and, with CI=true, builds, installs and purges the Debian package and
# proves it under a real systemd in a container. Last,
# where clang is present, it replays the kept fuzz inputs and fuzzes each
# target for a short while (KELVRA_FUZZ_SECONDS, default 10 s each).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
scripts/show-skips.sh build
if [ "$(id -u)" -eq 0 ]; then
  scripts/test-as-user.sh build
else
  echo "test.sh: the suite ran as $(id -un), a user without root"
fi
scripts/check-package.sh build
scripts/check-systemd.sh build

if [ "${KELVRA_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKELVRA_SANITIZE=ON -DKELVRA_BENCH=OFF >/dev/null
  cmake --build build-sanitize -j"$jobs"
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j"$jobs")
  scripts/show-skips.sh build-sanitize
fi

if [ "${KELVRA_SKIP_FUZZ:-0}" != 1 ] && command -v clang++ >/dev/null; then
  scripts/fuzz.sh "${KELVRA_FUZZ_SECONDS:-10}"
fi
