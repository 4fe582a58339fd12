# pktsql replaying 100,000 LAN-bound packets into a private server (socket
# only), beside a plain client program that sends the same INSERT statements
# one by one over one connection. Goal: within 1.3x of the raw round-trip rate.
set -euo pipefail
export TZ=UTC
n=100000
db=$WORK/db
unset MARIADB_PORT
"$ROOT/tests/world/mariadb" start "$db" >/dev/null
trap '"$ROOT/tests/world/mariadb" stop "$db" >/dev/null 2>&1' EXIT
# Commits reach the operating system but are flushed to disk once a second,
# so that the figures measure round trips, not the disk.
mariadb --defaults-file="$db/root.cnf" <<<"SET GLOBAL innodb_flush_log_at_trx_commit = 2"
# Both programs read the same settings: the server's client option file.
mkdir -p "$WORK/home"
(umask 077; cp "$db/client.cnf" "$WORK/home/.my.cnf")
export HOME=$WORK/home

"$BIN/bench_capture_gen" "$WORK/lan.pcap" "$n" --lan "$WORK/statements.sql"
rows() { mariadb -N -B pkttest <<<"SELECT COUNT(*) FROM Pack1"; }
empty() { mariadb pkttest <<<"TRUNCATE TABLE Pack1"; }
run_pktsql() { "$BIN/pktsql" -r "$WORK/lan.pcap" pkttest >"$WORK/pktsql.out"; }
run_raw() { "$BIN/bench_pktsql_raw" pkttest "$WORK/statements.sql"; }
export -f run_pktsql run_raw
export BIN WORK

empty
ours=$(seconds run_pktsql)
ours_rows=$(rows)
empty
raw=$(seconds run_raw)
raw_rows=$(rows)
rate() { echo "$n / $1" | bc -l | awk '{printf "%.0f", $1}'; }
printf '%-34s %8s rows/s  (%s s, %s rows)\n' "pktsql -r" "$(rate "$ours")" "$ours" "$ours_rows"
printf '%-34s %8s rows/s  (%s s, %s rows)\n' "raw client, one INSERT at a time" "$(rate "$raw")" "$raw" "$raw_rows"
echo "pktsql vs raw: $(ratio "$ours" "$raw")x the time (goal <= 1.3)"
if grep -q 'Cannot' "$WORK/pktsql.out"; then echo "pktsql reported failures:"; grep -m3 -A1 Cannot "$WORK/pktsql.out"; fi
rm -f "$WORK/lan.pcap" "$WORK/statements.sql" "$WORK/pktsql.out"
