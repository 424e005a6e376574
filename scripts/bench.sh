#!/usr/bin/env bash
# Builds the benchmark program in Release (build-perf), runs every benchmark
# in one run with repetitions, prints the figures and the ratios the targets
# are stated in, and whether each target holds. The raw results are kept in
# build-perf/bench.json.
#
# Usage: scripts/bench.sh [repetitions] [--markdown]   (9 repetitions; medians)
# Exit status: 0 when every target holds, 1 when one is missed, 2 on errors.
# Close other heavy work first: the figures are times on this machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${root}"

repetitions=9
format=()
for argument in "$@"; do
  case "${argument}" in
    --markdown) format=(--markdown) ;;
    *[!0-9]* | "") echo "usage: scripts/bench.sh [repetitions] [--markdown]" >&2; exit 2 ;;
    *) repetitions="${argument}" ;;
  esac
done

build=build-perf
cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFSRL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "${build}" --parallel "$(nproc)" --target fsrl_bench >/dev/null

# Repetitions of all benchmarks are interleaved at random, so that a busy
# moment of the machine weighs on every figure alike, not on one ratio.
"${build}/bench/fsrl_bench" --benchmark_repetitions="${repetitions}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="${build}/bench.json" --benchmark_out_format=json >&2
python3 bench/ratios.py "${build}/bench.json" "${format[@]}"
