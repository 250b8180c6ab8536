#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test and each benchmark once briefly;
# then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DZEMBRIT_BUILD_TESTS=ON -DZEMBRIT_BUILD_BENCH=ON

ctest --test-dir "$root/build" --parallel "$jobs" --output-on-failure --timeout 600

# Benchmarks run once, briefly, so that they keep building and running.
"$root/build/bench/zembrit_bench" --benchmark_min_time=0.01

if [ "${ZEMBRIT_SKIP_SANITIZERS:-0}" != "1" ]; then
    san="$root/build-asan"
    cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEMBRIT_SANITIZE=ON \
          -DZEMBRIT_BUILD_BENCH=OFF -DZEMBRIT_BUILD_PLUGIN=OFF
    cmake --build "$san" --parallel "$jobs" --target zembrit_tests
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$root/tests/support/ubsan.supp" \
        ctest --test-dir "$san" --parallel "$jobs" --output-on-failure --timeout 900
fi

if [ "${ZEMBRIT_SKIP_SANITIZERS:-0}" != "1" ]; then
    # The tests of state shared between threads, once more under ThreadSanitizer.
    tsan="$root/build-tsan"
    cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBRIT_TSAN=ON \
          -DZEMBRIT_BUILD_BENCH=OFF -DZEMBRIT_BUILD_PLUGIN=OFF
    cmake --build "$tsan" --parallel "$jobs" --target zembrit_tests
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir "$tsan" --parallel "$jobs" --output-on-failure --timeout 900 -R '^(SharedState|Concurrency|LoopRender\.)'
fi
