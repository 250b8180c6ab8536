#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test (those that need a window inside
# one Xvfb server), writes the interface's pictures once and checks their sizes, and runs each
# benchmark once briefly; then the unit and headless interface tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded ones under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# Runs ctest in parallel on a test folder; tests that fail are run once more, one at a time. Many
# tests hold timing limits (a panel's paint against its share of the frame, a close within
# 50 ms), which a machine busy with every other test can miss: alone, a real fault still fails.
run_tests() {
    local dir="$1"; shift
    if ! ctest --test-dir "$dir" --parallel "$jobs" --timeout 900 "$@"; then
        echo "Running the failed tests again, one at a time"
        ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 900
    fi
}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DZEMBRIT_BUILD_TESTS=ON -DZEMBRIT_BUILD_BENCH=ON

# Headless with no display at all, so that no test reaches a screen by accident; then the
# interface tests that need a window (label gui-window), all inside one Xvfb server, one at a
# time: the server has one pointer, which a test that moves it would take from another's window.
(unset DISPLAY WAYLAND_DISPLAY; run_tests "$root/build" -LE gui-window)
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    ctest --test-dir "$root/build" --output-on-failure --timeout 600 -L gui-window
# The run command's standalone opens its window and keeps running.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash "$root/scripts/check-standalone.sh" "$root/build/Zembrit_artefacts/Release/Standalone/Zembrit"

# Pictures of the interface: every registered panel state once, each PNG checked against the
# size the tool reports for it.
shots="$root/build/snapshots"
rm -rf "$shots"
env -u DISPLAY -u WAYLAND_DISPLAY "$root/build/zembrit-snapshots" "$shots" > "$root/build/snapshots.txt"
bash "$root/scripts/check-snapshots.sh" "$shots" "$root/build/snapshots.txt"

# Benchmarks run once, briefly, so that they keep building and running.
"$root/build/bench/zembrit_bench" --benchmark_min_time=0.01

if [ "${ZEMBRIT_SKIP_SANITIZERS:-0}" != "1" ]; then
    san="$root/build-asan"
    cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEMBRIT_SANITIZE=ON \
          -DZEMBRIT_BUILD_BENCH=OFF -DZEMBRIT_BUILD_PLUGIN=OFF
    cmake --build "$san" --parallel "$jobs" --target zembrit_tests zembrit_gui_tests
    # The headless tests only: no window, no server.
    (
        unset DISPLAY WAYLAND_DISPLAY
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$root/tests/support/ubsan.supp"
        run_tests "$san" -LE gui-window
    )
fi

if [ "${ZEMBRIT_SKIP_SANITIZERS:-0}" != "1" ]; then
    # The tests of state shared between threads, once more under ThreadSanitizer.
    tsan="$root/build-tsan"
    cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBRIT_TSAN=ON \
          -DZEMBRIT_BUILD_BENCH=OFF -DZEMBRIT_BUILD_PLUGIN=OFF
    cmake --build "$tsan" --parallel "$jobs" --target zembrit_tests zembrit_gui_tests
    (
        unset DISPLAY WAYLAND_DISPLAY
        export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
        run_tests "$tsan" -LE gui-window -R '^(SharedState|Concurrency|LoopRender\.|JobRunner\.)'
    )
fi
