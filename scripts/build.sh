#!/usr/bin/env bash
# Configures and builds into build/ (inside the tree, so ccache entries are shared by clones).
#
# Our own code is optimised with a profile: first a build with counters (build-pgo/) runs every
# benchmark once briefly and the audio callback's kits for longer, then build/ is compiled with
# what that run counted. The output is the same sample for sample; the audio callback takes
# 3-4 % less time. ZEMBRIT_PGO=0 builds without a profile.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEMBRIT_BUILD_DIR:-$root/build}"
jobs="$(nproc)"

profileOptions=(-DZEMBRIT_PGO=OFF -DZEMBRIT_PGO_STAMP=)
if [ "${ZEMBRIT_PGO:-1}" = "1" ]; then
    training="$build-pgo"
    profile="$training/profile"
    cmake -S "$root" -B "$training" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEMBRIT_BUILD_TESTS=OFF \
          -DZEMBRIT_BUILD_BENCH=ON -DZEMBRIT_BUILD_PLUGIN=OFF -DZEMBRIT_PGO=GENERATE -DZEMBRIT_PGO_DIR="$profile"
    cmake --build "$training" --parallel "$jobs" --target zembrit_bench
    # Counts add up over runs: each training starts from none.
    rm -rf "$profile"
    echo "Training run for the optimised build (about two minutes)"
    # The audio callback is where a session spends its time: after everything once, the busy
    # and the worst kit again, for longer, so that its paths carry the weight they have in use,
    # and the three voice kits beside them (pitched, reversed, looped and stretched samples),
    # whose paths the kits do not play and which the profile would otherwise leave cold.
    if "$training/bench/zembrit_bench" --benchmark_min_time=0.01 > "$training/training.log" 2>&1 \
        && "$training/bench/zembrit_bench" --benchmark_filter='^(busyProcessor|worstProcessor|voices256[A-Za-z]+)(/|$)' \
               --benchmark_min_time=2 >> "$training/training.log" 2>&1 \
        && compgen -G "$profile/*.gcda" > /dev/null; then
        digest="$(cat "$profile"/*.gcda | sha1sum | cut -c1-16)"
        profileOptions=(-DZEMBRIT_PGO=USE -DZEMBRIT_PGO_DIR="$profile" -DZEMBRIT_PGO_STAMP="$digest")
    else
        tail -n 20 "$training/training.log"
        echo "The training run failed (log: $training/training.log): building without a profile" >&2
    fi
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${profileOptions[@]}" "$@"
cmake --build "$build" --parallel "$jobs"
