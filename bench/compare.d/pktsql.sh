# pktsql against a private server (socket only), beside plain client loops
# that insert the same rows over one connection made with the same settings.
#   Replay of 100,000 LAN-bound packets: pktsql -r (batches of the statements
#   as they are), pktsql --bulk -r, a loop of one INSERT per round trip, and
#   a loop of the same rows 1,000 at a time through array binding.
#   Goals: the default mode at least 10x the one-INSERT loop's rate; --bulk
#   within 1.3x of the array-binding loop's time.
#   Live, inside the test world only (tests/world/enter bench/compare pktsql):
#   200,000 LAN-bound UDP datagrams on the namespace's lo (to 192.168.77.1,
#   put on that lo) at 20,000/s and 100,000/s, in both modes. Goals: every
#   datagram a row at 20,000/s in the default mode and at 100,000/s with
#   --bulk; at any rate, sent = rows + kernel drops + queue losses.
set -euo pipefail
export TZ=UTC
n=100000
# Every program reads the same settings: the private server's client option file.
private_database
# Commits reach the operating system but are flushed to disk once a second,
# so that the figures measure round trips, not the disk.
mariadb --defaults-file="$WORK/db/root.cnf" <<<"SET GLOBAL innodb_flush_log_at_trx_commit = 2"

"$BIN/bench_capture_gen" "$WORK/lan.pcap" "$n" --lan "$WORK/statements.sql"
rows() { mariadb -N -B pkttest <<<"SELECT COUNT(*) FROM Pack1"; }
empty() { mariadb pkttest <<<"TRUNCATE TABLE Pack1"; }
run_pktsql() { "$BIN/pktsql" "$@" -r "$WORK/lan.pcap" pkttest >"$WORK/pktsql.out" 2>"$WORK/pktsql.err"; }
run_raw() { "$BIN/bench_pktsql_raw" "$@" pkttest "$WORK/statements.sql"; }
export -f run_pktsql run_raw
export BIN WORK
rate() { echo "$n / $1" | bc -l | awk '{printf "%.0f", $1}'; }
line() { printf '%-40s %8s rows/s  (%s s, %s rows)\n' "$1" "$(rate "$2")" "$2" "$3"; }

# best3 CMD...: the least of three runs' seconds, Pack1 emptied before each;
# CMD prints its seconds (the raw loops time their inserts themselves).
best3() {
  local b= t
  for _ in 1 2 3; do
    empty
    t=$("$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
ours=$(best3 seconds run_pktsql)
ours_rows=$(rows)
bulk=$(best3 seconds run_pktsql --bulk)
bulk_rows=$(rows)
array=$(best3 run_raw --array)
array_rows=$(rows)
empty
raw=$(run_raw)  # one run: it takes long enough
raw_rows=$(rows)
line "pktsql -r" "$ours" "$ours_rows"
line "pktsql --bulk -r" "$bulk" "$bulk_rows"
line "raw client, one INSERT per round trip" "$raw" "$raw_rows"
line "raw client, 1,000 rows per array execute" "$array" "$array_rows"
echo "pktsql vs one-INSERT loop:       $(ratio "$raw" "$ours")x the rate (goal >= 10)"
echo "pktsql --bulk vs array loop:     $(ratio "$bulk" "$array")x the time (goal <= 1.3)"
rm -f "$WORK/lan.pcap" "$WORK/statements.sql" "$WORK/pktsql.out" "$WORK/pktsql.err"

if [ "${TEST_WORLD:-}" != 1 ]; then
  echo "live: skipped (needs the test namespace: tests/world/enter bench/compare pktsql)"
  exit 0
fi
ip address replace 192.168.77.1/32 dev lo
sent=200000
# counter WHAT: the number of the counter line of pktsql's standard error
# that holds WHAT ("pktsql: 12 rows inserted").
counter() { awk -v what="$1" 'index($0, what) { print $2; exit }' "$WORK/live.err"; }
# live RATE [OPTION]: one run; prints its line and whether every datagram became a row.
live() {
  local rate=$1 mode=${2:-}
  empty
  "$BIN/pktsql" ${mode:+"$mode"} lo pkttest >"$WORK/live.out" 2>"$WORK/live.err" &
  local pid=$!
  for _ in $(seq 100); do grep -q '^Main!$' "$WORK/live.out" 2>/dev/null && break; sleep 0.05; done
  local took
  took=$("$BIN/bench_lan_send" "$sent" "$rate")
  # The queue drains: wait until every datagram is a row, or rows stop coming.
  local last=-1 now
  for _ in $(seq 120); do
    now=$(rows)
    [ "$now" -ge "$sent" ] || [ "$now" = "$last" ] && break
    last=$now
    sleep 0.5
  done
  kill -TERM "$pid"
  wait "$pid" || true
  local inserted drops lost
  inserted=$(counter " inserted")
  drops=$(counter " dropped by kernel")
  lost=$(counter " lost:")
  local accounted=no
  [ $((inserted + drops + lost)) -eq "$sent" ] && accounted=yes
  printf 'live %6s/s %-9s sent %s in %s s: rows %s, kernel drops %s, queue losses %s; sent = sum: %s\n' \
    "$rate" "${mode:-default}" "$sent" "$took" "$(rows)" "$drops" "$lost" "$accounted"
  [ "$(rows)" -eq "$sent" ]
}
default_goal=no
bulk_goal=no
live 20000 && default_goal=yes
live 20000 --bulk || true
live 100000 || true
live 100000 --bulk && bulk_goal=yes
echo "every datagram a row: at 20,000/s by default: $default_goal; at 100,000/s with --bulk: $bulk_goal (goal: yes, yes)"
rm -f "$WORK/live.out" "$WORK/live.err"
