# Sourced by test.sh and demo.sh: a throwaway PostgreSQL cluster, an X display and a Wine
# prefix, all below $MORVANE_RUNTIME, and stopped again by morvane_runtime_stop.
# Exports what the Wine processes need: PGHOST, PGPORT, PGUSER, PGPASSWORD, PGCLIENTENCODING,
# ODBCSYSINI, WINEPREFIX, WINEDEBUG, DISPLAY.

morvane_free_port() {
  local port
  for port in $(seq 55432 55532); do
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then echo "$port"; return 0; fi
  done
  return 1
}

morvane_runtime_start() {
  local root=$1
  export MORVANE_RUNTIME=$root
  rm -rf "$root/pg" "$root/odbc"
  mkdir -p "$root/pg" "$root/odbc"
  chown postgres: "$root/pg"

  # PostgreSQL: a cluster of our own on a free port, password login over TCP.
  local bin=/usr/lib/postgresql/15/bin
  export PGHOST=127.0.0.1 PGUSER=morvane
  PGPORT=$(morvane_free_port); export PGPORT
  PGPASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n'); export PGPASSWORD
  local pwfile=$root/pg/pw
  echo "$PGPASSWORD" > "$pwfile"; chown postgres: "$pwfile"
  runuser -u postgres -- "$bin/initdb" -D "$root/pg/data" -U morvane --pwfile="$pwfile" \
      --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$root/pg/initdb.log"
  cat >>"$root/pg/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $PGPORT
unix_socket_directories = '$root/pg'
max_connections = 300
fsync = off
synchronous_commit = off
full_page_writes = off
log_statement = 'all'
log_line_prefix = '%m [%p] %d '
CONF
  runuser -u postgres -- "$bin/pg_ctl" -D "$root/pg/data" -l "$root/pg/server.log" -w start >/dev/null

  # ODBC: our own odbcinst.ini, so that nothing depends on the machine's driver list.
  local drv=/usr/lib/i386-linux-gnu/odbc
  cat >"$root/odbc/odbcinst.ini" <<INI
[ODBC]
Trace=No

[PostgreSQL ANSI]
Description=PostgreSQL ODBC driver (ANSI version)
Driver=$drv/psqlodbca.so

[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode version)
Driver=$drv/psqlodbcw.so
INI
  : >"$root/odbc/odbc.ini"
  export ODBCSYSINI=$root/odbc
  export PGCLIENTENCODING=WIN1252

  # X display: the one we have, or a private Xvfb.
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 91 140); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
    echo $! >"$root/xvfb.pid"
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi

  # Wine: a prefix of our own, made once; no window manager waits under Xvfb. Drive N: is a
  # network share to Windows programs (a folder of the runtime), for the tests of what the
  # DLL does with scripts on such a drive.
  export WINEPREFIX=$root/wineprefix WINEDEBUG=-all WINEARCH=win32
  mkdir -p "$root/network-share"
  if [ ! -f "$WINEPREFIX/.morvane-ready-2" ]; then
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Wine\Drives' /v n: /d network /f >/dev/null 2>&1
    # A program that crashes ends at once instead of waiting in Wine's debugger.
    wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1
    ln -sfn "$root/network-share" "$WINEPREFIX/dosdevices/n:"
    wineserver -w
    touch "$WINEPREFIX/.morvane-ready-2"
  fi
  wineserver -p >/dev/null 2>&1
  # Start Wine's own services now, detached from our output: a test program that started
  # them would hand them its pipes, and CTest would wait for those until the server ends.
  wine cmd /c exit </dev/null >/dev/null 2>&1
  # Likewise the desktop process, which the first program with a window would start: a
  # program kept open in the background holds it for the whole run.
  setsid wine notepad.exe </dev/null >/dev/null 2>&1 &
  for _ in $(seq 100); do pgrep -f 'explorer.exe /desktop' >/dev/null && break; sleep 0.1; done
}

morvane_runtime_stop() {
  local root=${MORVANE_RUNTIME:-}
  [ -n "$root" ] || return 0
  wineserver -k 2>/dev/null || true
  if [ -f "$root/xvfb.pid" ]; then kill "$(cat "$root/xvfb.pid")" 2>/dev/null || true; rm -f "$root/xvfb.pid"; fi
  if [ -d "$root/pg/data" ]; then
    runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$root/pg/data" -m immediate stop >/dev/null 2>&1 || true
  fi
}
