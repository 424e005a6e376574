#!/usr/bin/env bash
# Regenerates every generated file (records, database tables and signal adapter
# in autogen/signal_adapters/, the HAL files in autogen/hal/ from their
# templates, the tools' frame table in tools/recording/gen/ and DBC tables in
# tools/fsrl/gen/) from the
# signal database description into a scratch folder and
# compares them byte for byte with the checked-in files.
# Exit 0: all equal. Exit 1: a file differs or is missing (the diff is printed;
# run python3 tools/codegen/generate.py and commit the result). Exit 2: the
# description is invalid or unreadable.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec python3 "${root}/tools/codegen/generate.py" --check
