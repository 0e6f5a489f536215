#!/usr/bin/env bash
# Builds the table-check fuzzer with clang in BUILD_DIR and runs it from the
# committed seed corpus.
#   fuzz/run.sh BUILD_DIR RUNS SECONDS [--keep]
# RUNS -1 runs until SECONDS are up. New inputs go to BUILD_DIR/corpus,
# which starts empty unless --keep; a failing input is saved in
# BUILD_DIR/artifacts and the script fails.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$1 runs=$2 seconds=$3 keep=${4:-}

mkdir -p "$build"
# Quiet unless the build fails.
if ! { cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ &&
       cmake --build "$build" -j2; } >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi

[[ "$keep" == --keep ]] || rm -rf "$build/corpus"
mkdir -p "$build/corpus" "$build/artifacts"
exec "$build/check_table_fuzzer" -runs="$runs" -max_total_time="$seconds" \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
  "$build/corpus" "$here/corpus"
