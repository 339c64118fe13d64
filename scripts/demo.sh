#!/usr/bin/env bash
# The main job: installs what is missing, builds Morvane.dll and the demo host, and brings a
# throwaway PostgreSQL demo database (version V1_0_0_0) up to date from demo/updates
# through the DLL, as a host would. Everything it starts is stopped again.
# MORVANE_DEMO_PAUSE=1 keeps the demo window on a visible display (set DISPLAY) a little longer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANE_BUILD:-$top/build}

"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" --dll-only

source "$top/scripts/runtime.sh"
trap morvane_runtime_stop EXIT
morvane_runtime_start "$build/demo-runtime"

export PGDATABASE=morvane_demo
psql_admin() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 -h "$PGHOST" -p "$PGPORT" -U "$PGUSER" "$@"; }
psql_admin -d postgres -c "DROP DATABASE IF EXISTS $PGDATABASE" \
                       -c "CREATE DATABASE $PGDATABASE TEMPLATE template0 ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C'"
# TBL_DB_VERSION as the real servers serve it: the bare TIMESTAMP of the stamp resolves to
# the server's current time through the view's extra column.
psql_admin -d "$PGDATABASE" <<'SQL'
CREATE TABLE tbl_db_version_base (VERSION_NO VARCHAR(40), VERSION_DATE TIMESTAMP);
CREATE VIEW TBL_DB_VERSION AS
  SELECT VERSION_NO, VERSION_DATE, localtimestamp AS "timestamp", localtimestamp AS sysdate
  FROM tbl_db_version_base;
INSERT INTO tbl_db_version_base VALUES ('V1_0_0_0', NULL);
SQL

cd "$build/win/bin"
export MORVANE_DEMO_PASSWORD=$PGPASSWORD
wine demo_host.exe "$(winepath -w "$top/demo/updates")" "PostgreSQL ANSI" "$PGUSER" - V1_0_0_3
echo "rows copied into T_CUSTOMER: $(psql_admin -d "$PGDATABASE" -At -c 'SELECT count(*) FROM T_CUSTOMER')"
