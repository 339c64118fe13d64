#!/usr/bin/env bash
# Installs what is missing, builds the DLL and the tests (32-bit Windows, plus the pure text
# rules natively with sanitizers and fuzzers), starts a throwaway PostgreSQL cluster, an X
# display and a Wine prefix, runs every test, and stops what it started.
# Environment: MORVANE_FUZZ_SECONDS (default 20) bounds each fuzz target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANE_BUILD:-$top/build}
jobs=$(nproc)

"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"

source "$top/scripts/runtime.sh"
trap morvane_runtime_stop EXIT
morvane_runtime_start "$build/runtime"

status=0
echo "== native tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
ctest --test-dir "$build/native" --output-on-failure -j "$jobs" || status=1

echo "== fuzz targets"
for target in "$build"/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/fuzz/corpus/$name"; mkdir -p "$corpus"
  if "$target" -max_total_time="${MORVANE_FUZZ_SECONDS:-20}" -print_final_stats=0 "$corpus" \
       >"$build/fuzz/$name.log" 2>&1; then
    echo "$name: ok"
  else
    echo "$name: FAILED"; tail -40 "$build/fuzz/$name.log"; status=1
  fi
done

echo "== tests under Wine against PostgreSQL"
ctest --test-dir "$build/win" --output-on-failure -j "$jobs" || status=1
exit $status
