#!/usr/bin/env bash
# Builds Morvane.dll and its Windows benchmarks, starts a throwaway PostgreSQL cluster, an X
# display and a Wine prefix (as test.sh does), and times the DLL, called under Wine as a host
# calls it, against plain ODBC programs without any window: a script of single-row INSERTs,
# a --COPYTABLE, and a large script loaded and cut, this one against `wc -l` run natively on
# the same file. Prints every round and the medians, exits 1 when a limit is missed, and
# stops what it started.
# Environment: MORVANE_BENCH_ROWS (5000: statements, and rows copied), MORVANE_BENCH_ROUNDS
# (7), MORVANE_BENCH_LOAD_MB (50: size of the large script), MORVANE_BENCH_RUNTIME.
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANE_BUILD:-$top/build}
rows=${MORVANE_BENCH_ROWS:-5000}
rounds=${MORVANE_BENCH_ROUNDS:-7}
load_mb=${MORVANE_BENCH_LOAD_MB:-50}
programs=(bench_script_inserts bench_copy_table bench_load_script)

cmake -S "$top" -B "$build/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build/win" --target "${programs[@]}"

source "$top/scripts/runtime.sh"
trap morvane_runtime_stop EXIT
morvane_runtime_start "${MORVANE_BENCH_RUNTIME:-$build/bench-runtime}"
# The server logs every statement for the tests; for timing, nothing.
psql -d postgres -qc "ALTER SYSTEM SET log_statement = 'none'" -c "SELECT pg_reload_conf()" >/dev/null
export PGDATABASE=morvane_bench
psql -d postgres -qc "DROP DATABASE IF EXISTS $PGDATABASE"
psql -d postgres -qc "CREATE DATABASE $PGDATABASE TEMPLATE template0 ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C'"

# A failing call would wait on its message box for ever: the time limit ends it.
bench() {
  local name=$1; shift
  timeout 900 wine "$build/win/bench/win/$name.exe" "$@"
}

# The large script: comment lines, and three INSERTs at its start, middle and end; CR LF.
load=$build/bench-load
mkdir -p "$load"
script=$load/script.sql
awk -v bytes=$((load_mb * 1000000)) 'BEGIN {
  line = "/* a comment line of the update script, passed over when the script is cut */\r\n"
  half = int(bytes / length(line) / 2)
  printf "INSERT INTO bench_load VALUES (1)\r\n//\r\n"
  for (i = 0; i < half; i++) printf "%s", line
  printf "INSERT INTO bench_load VALUES (2)\r\n//\r\n"
  for (i = 0; i < half; i++) printf "%s", line
  printf "INSERT INTO bench_load VALUES (3)\r\n//\r\n"
}' >"$script"
: >"$load/empty"

# wc -l from a warm page cache: the median of 11 runs on the script less that on an empty
# file (its start), as the DLL's figure is the call less a call of an empty script.
median_ms() {
  local i t0 t1
  for i in $(seq 11); do
    t0=$EPOCHREALTIME; wc -l "$1" >/dev/null; t1=$EPOCHREALTIME
    echo "$t0 $t1" | awk '{ printf "%.3f\n", ($2 - $1) * 1000 }'
  done | sort -g | sed -n 6p
}
cat "$script" >/dev/null
wc_script=$(median_ms "$script")
wc_empty=$(median_ms "$load/empty")
wc_mbps=$(awk -v b="$(stat -c %s "$script")" -v s="$wc_script" -v e="$wc_empty" \
  'BEGIN { d = s - e; if (d < 0.01) d = 0.01; printf "%.0f", b / 1000 / d }')

status=0
bench bench_script_inserts "$rows" "$rounds" || status=1
bench bench_copy_table "$rows" "$rounds" || status=1
echo "== wc -l natively: median $wc_script ms on the script, $wc_empty ms on an empty file: $wc_mbps MB/s"
bench bench_load_script "$script" "$wc_mbps" "$rounds" || status=1
exit $status
