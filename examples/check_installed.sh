#!/usr/bin/env bash
# Checks that the package holds no test support (no orx/testing header, no
# testing library, an fsrl that links none), then builds the example
# application that the package installs (under
# share/FrontSideRadarLeftHal/examples/hal_app/, which must hold the same
# sources as examples/hal_app/) from the install prefix alone, twice: as a
# CMake project (find_package) and with pkg-config and the compiler; each
# build must receive 20 of 20 scans from the installed simulator (stepped, so
# that the result does not depend on timing). Then runs the CMake build once
# in real time against the simulator and once on a capture, if one is given.
# Usage: examples/check_installed.sh PREFIX WORK_DIR [CAPTURE]
set -euo pipefail
if (($# < 2)); then
  echo "usage: $0 PREFIX WORK_DIR [CAPTURE]" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="$(cd "$1" && pwd)"
work="$2"
capture="${3:-}"
rm -rf "${work}"
mkdir -p "${work}"

example="${prefix}/share/FrontSideRadarLeftHal/examples/hal_app"
echo "-- the installed example ${example}"
for file in CMakeLists.txt main.cpp; do
  if ! cmp -s "${here}/hal_app/${file}" "${example}/${file}"; then
    echo "${example}/${file} is missing or differs from examples/hal_app/${file}" >&2
    exit 1
  fi
done

echo "-- no test support in the package"
# The tools use the host simulation API (orx/host); the platform's test
# controls (orx/testing) and any testing library stay out of the package.
if [[ -z "$(find "${prefix}" -path '*/orx/host/manual_mono_clock.h' -print -quit)" ]]; then
  echo "${prefix} lacks the host simulation API orx/host" >&2
  exit 1
fi
testing_files="$(find "${prefix}" \( -path '*/orx/testing' -o -path '*/orx/testing/*' -o -iname '*testing*' \) -print)"
if [[ -n "${testing_files}" ]]; then
  echo "the package holds test support:" >&2
  echo "${testing_files}" >&2
  exit 1
fi
if [[ -x "${prefix}/bin/fsrl" ]] &&
  readelf -d "${prefix}/bin/fsrl" | grep NEEDED | grep -qi testing; then
  echo "${prefix}/bin/fsrl links a testing library" >&2
  exit 1
fi

echo "-- CMake project against ${prefix}"
cmake -S "${example}" -B "${work}/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="${prefix}" >/dev/null
cmake --build "${work}/cmake" >/dev/null
"${work}/cmake/fsrl_hal_app" --step --scans 20 >"${work}/cmake-step.txt"
tail -n 1 "${work}/cmake-step.txt"
grep -qx "received 20 of 20 scans" "${work}/cmake-step.txt"

echo "-- version compatibility: a 0.x release accepts requests for its own minor version only"
version="$(sed -n 's/^Version: //p' "$(find "${prefix}" -name frontsideradarlefthal.pc -print -quit)")"
IFS=. read -r major minor _ <<<"${version}"
# An older minor version must not be accepted either (as installed 0.2 must
# not be taken for a request of 0.1).
requests=("${major}.${minor}:found" "${version}:found" "${major}.$((minor + 1)):not found"
          "$((major + 1)):not found")
if ((minor > 0)); then requests+=("${major}.$((minor - 1)):not found"); fi
for request in "${requests[@]}"; do
  wanted="${request%%:*}"
  expected="${request#*:}"
  project="${work}/version-${wanted}"
  mkdir -p "${project}"
  printf '%s\n' "cmake_minimum_required(VERSION 3.22)" "project(version_check LANGUAGES CXX)" \
    "find_package(FrontSideRadarLeftHal ${wanted} QUIET)" \
    "if(FrontSideRadarLeftHal_FOUND)" "  message(STATUS \"found\")" \
    "else()" "  message(STATUS \"not found\")" "endif()" >"${project}/CMakeLists.txt"
  got="$(cmake -S "${project}" -B "${project}/build" -DCMAKE_PREFIX_PATH="${prefix}" |
    sed -n 's/^-- \(found\|not found\)$/\1/p')"
  echo "   request ${wanted} of ${version}: ${got}"
  if [[ "${got}" != "${expected}" ]]; then
    echo "expected ${expected}" >&2
    exit 1
  fi
done

echo "-- pkg-config build against ${prefix}"
pkgconfig_dir="$(dirname "$(find "${prefix}" -name frontsideradarlefthal.pc -print -quit)")"
# shellcheck disable=SC2046  # pkg-config's flags are words
c++ -std=c++17 -Wall -Wextra -Werror -o "${work}/fsrl_hal_app_pc" "${example}/main.cpp" \
  $(PKG_CONFIG_PATH="${pkgconfig_dir}" pkg-config --cflags --libs frontsideradarlefthal-radar-sim) \
  -Wl,-rpath,"$(PKG_CONFIG_PATH="${pkgconfig_dir}" pkg-config --variable=libdir frontsideradarlefthal)"
"${work}/fsrl_hal_app_pc" --step --scans 20 >"${work}/pkgconfig-step.txt"
tail -n 1 "${work}/pkgconfig-step.txt"
grep -qx "received 20 of 20 scans" "${work}/pkgconfig-step.txt"

# In real time a loaded machine may merge scans, so these runs ask only that
# scans arrive.
echo "-- real time, simulated radar"
"${work}/cmake/fsrl_hal_app" --scans 20 >"${work}/cmake-live.txt" || true
tail -n 1 "${work}/cmake-live.txt"
grep -qE "^received [1-9][0-9]* of 20 scans$" "${work}/cmake-live.txt"
if [[ -n "${capture}" ]]; then
  echo "-- real time, capture ${capture}"
  "${work}/cmake/fsrl_hal_app" "${capture}" >"${work}/cmake-capture.txt"
  tail -n 1 "${work}/cmake-capture.txt"
fi
echo "-- the installed package works outside the repository"
