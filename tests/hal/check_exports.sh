#!/usr/bin/env bash
# The HAL's shared library exports its public API only: every defined
# dynamic symbol belongs to namespace front_side_radar_left_hal, and the
# handle's operations are among them.
set -euo pipefail
library="$1"
symbols="$(nm -D --defined-only "${library}" | c++filt | cut -d' ' -f3-)"
foreign="$(grep -v 'front_side_radar_left_hal::' <<<"${symbols}" || true)"
if [[ -n "${foreign}" ]]; then
  echo "exported but not part of the HAL's API:"
  echo "${foreign}"
  exit 1
fi
for operation in Create ProcessFsrlInput GetFsrlDetections GetFsrlStatus GetServiceMode \
  RequestServiceMode SubscribeToFsrlDetections SubscribeToFsrlStatus SubscribeToServiceMode; do
  if ! grep -q "FrontSideRadarLeftHal::${operation}(" <<<"${symbols}"; then
    echo "not exported: FrontSideRadarLeftHal::${operation}"
    exit 1
  fi
done
if ! grep -q "FrontSideRadarLeftHal::operator bool() const" <<<"${symbols}"; then
  echo "not exported: FrontSideRadarLeftHal::operator bool"
  exit 1
fi
echo "exports: $(wc -l <<<"${symbols}") symbols, all of the HAL's API"
