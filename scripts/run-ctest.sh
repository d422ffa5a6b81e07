#!/usr/bin/env bash
# Runs the C++ tests of a build tree and prints only what matters: the output
# of each failing test, the list of failures and the summary line.
# Usage: scripts/run-ctest.sh <build-dir> [jobs]
set -uo pipefail
dir=$1
jobs=${2:-$(nproc)}
ctest --test-dir "$dir" -j "$jobs" --output-on-failure 2>&1 |
  { grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|^Test project |^$' || true; }
exit "${PIPESTATUS[0]}"
