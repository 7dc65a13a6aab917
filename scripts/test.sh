#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test (the fuzz corpora replayed among them), casts one
# vote under valgrind in the plain build, checks that the Debian packages build reproducibly and
# pass their lint checks, then builds the libFuzzer targets with clang and runs each briefly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

build=${SV_TEST_BUILD:-$root/build/asan}
"$root/scripts/build.sh" "$build" -DSORVIMEND_SANITIZE=ON -DSORVIMEND_BENCH=OFF
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 600)

# One whole vote under valgrind, in the plain build (valgrind cannot run over the sanitizers).
if [ "${SV_SKIP_VALGRIND:-0}" != 1 ]; then
  "$root/scripts/e2e/valgrind.sh"
fi

# The Debian packages: two builds that differ in folder, time, umask, locale and time zone must be
# byte-identical, and the packages pass lintian and the desktop, metainfo and manual page checks.
if [ "${SV_SKIP_PACKAGE:-0}" != 1 ]; then
  "$root/scripts/package/reproducible.sh" "$root/build/reproducible"
  "$root/scripts/package/lint.sh" "$root/build/reproducible/one"
fi

if [ "${SV_SKIP_FUZZ:-0}" != 1 ]; then
  "$root/scripts/fuzz.sh" "${SV_FUZZ_SECONDS:-10}"
fi
