#!/usr/bin/env bash
# Checks that the hand-written code follows .clang-format and .clang-tidy.
# Generated code (autogen/) is formatted and shaped by its generator and left
# out.
# Usage: scripts/lint.sh [build folder with compile_commands.json]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${root}"
build="${1:-build/gcc}"

mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v -e '^autogen/' -e '^tools/codegen/tests/golden/')
echo "== clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}"

mapfile -t units < <(git ls-files 'initial/*.cpp' 'common/*.cpp' \
  'platform/host/*.cpp' 'tools/fsrl/*.cpp' 'tools/radar_sim/*.cpp')
echo "== clang-tidy: ${#units[@]} translation units"
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "${build}" --quiet
echo "== lint clean"
