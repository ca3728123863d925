# Sourced by scripts/test and scripts/test-windows: a private CUPS scheduler for the printing
# tests, with its own configuration, socket, spool, log and state in a temporary folder, never
# the machine's scheduler. start_private_cupsd exports CUPS_SERVER (libcups, the lp tools and
# wine's printers all find it there); the tests create their raw queues on it. Without it they
# fail with a clear message instead of waiting. stop_private_cupsd ends it and removes the folder.
cupsd_pid=""
cups_root=""
start_private_cupsd() {
  cups_root=$(mktemp -d /tmp/dravix-cups.XXXXXX)
  chmod 755 "$cups_root"
  mkdir -p "$cups_root"/{spool/tmp,log,state,cache,ppd,ssl}
  printf '%s\n' "Listen $cups_root/cups.sock" "LogLevel warn" "WebInterface No" "Browsing No" \
    "DefaultAuthType None" "<Location />" "Order allow,deny" "Allow all" "</Location>" \
    "<Policy default>" "<Limit All>" "Order allow,deny" "Allow all" "</Limit>" "</Policy>" >"$cups_root/cupsd.conf"
  printf '%s\n' "ServerRoot $cups_root" "RequestRoot $cups_root/spool" "TempDir $cups_root/spool/tmp" \
    "StateDir $cups_root/state" "CacheDir $cups_root/cache" "ErrorLog $cups_root/log/error_log" \
    "AccessLog $cups_root/log/access_log" "PageLog $cups_root/log/page_log" "ServerBin /usr/lib/cups" \
    "DataDir /usr/share/cups" "User lp" "Group lp" >"$cups_root/cups-files.conf"
  cupsd -f -c "$cups_root/cupsd.conf" -s "$cups_root/cups-files.conf" >"$cups_root/log/stdout" 2>&1 &
  cupsd_pid=$!
  for _ in $(seq 50); do [ -S "$cups_root/cups.sock" ] && break; sleep 0.1; done
  if [ -S "$cups_root/cups.sock" ]; then
    export CUPS_SERVER="$cups_root/cups.sock"
  else
    echo "the private cupsd did not start (see $cups_root/log); printing tests will fail" >&2
    export CUPS_SERVER="$cups_root/no-cupsd"
  fi
}
stop_private_cupsd() {
  [ -n "$cupsd_pid" ] || return 0
  kill "$cupsd_pid" 2>/dev/null || true
  wait "$cupsd_pid" 2>/dev/null || true
  rm -rf "$cups_root"
  cupsd_pid=""
}
