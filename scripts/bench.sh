#!/usr/bin/env bash
# Builds the Windows benchmarks, starts a throwaway PostgreSQL cluster, an X display and a
# Wine prefix (as test.sh does), makes a database for them, runs them and prints their
# figures: single-row statements through the update window against a plain ODBC loop, and
# the table copy against a plain ODBC program. Stops what it started.
# Environment: MORVANE_BENCH_ROWS (10000), MORVANE_BENCH_ROUNDS (7), MORVANE_BENCH_RUNTIME.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANE_BUILD:-$top/build}
rows=${MORVANE_BENCH_ROWS:-10000}
rounds=${MORVANE_BENCH_ROUNDS:-7}

cmake -S "$top" -B "$build/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build/win" --target bench_execute_statement bench_copy_table

source "$top/scripts/runtime.sh"
trap morvane_runtime_stop EXIT
morvane_runtime_start "${MORVANE_BENCH_RUNTIME:-$build/bench-runtime}"
# The server logs every statement for the tests; for timing, nothing.
psql -d postgres -qc "ALTER SYSTEM SET log_statement = 'none'" -c "SELECT pg_reload_conf()" >/dev/null
export PGDATABASE=morvane_bench
psql -d postgres -qc "DROP DATABASE IF EXISTS $PGDATABASE"
psql -d postgres -qc "CREATE DATABASE $PGDATABASE TEMPLATE template0 ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C'"

status=0
echo "== $rows single-row INSERTs, $rounds rounds"
wine "$build/win/bench/win/bench_execute_statement.exe" "$rows" "$rounds" || status=1
echo "== $rows rows copied, $rounds rounds"
wine "$build/win/bench/win/bench_copy_table.exe" "$rows" "$rounds" || status=1
exit $status
