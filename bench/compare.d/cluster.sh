# pktsql replaying 200,000 LAN-bound packets into a three-node Galera
# cluster (tests/world/cluster: the host list of its option file, node 1
# first), in the default mode and with --bulk, beside the same into a single
# server (socket only). Both commit with innodb_flush_log_at_trx_commit = 2,
# so that the figures measure round trips and replication, not the disk.
# Inside the test world only (tests/world/enter bench/compare cluster): the
# nodes talk over the namespace's loopback.
set -euo pipefail
export TZ=UTC
if [ "${TEST_WORLD:-}" != 1 ]; then
  echo "skipped (needs the test namespace: tests/world/enter bench/compare cluster)"
  exit 0
fi
n=200000
"$BIN/bench_capture_gen" "$WORK/lan.pcap" "$n" --lan "$WORK/statements.sql"
rm -f "$WORK/statements.sql"

private_database
mariadb --defaults-file="$WORK/db/root.cnf" <<<"SET GLOBAL innodb_flush_log_at_trx_commit = 2"
single_home=$HOME
# The nodes run as the mysql user: their folder must be reachable.
chmod 755 "$WORK"
trap '"$ROOT/tests/world/cluster" stop "$WORK/cluster" >/dev/null 2>&1;
      "$ROOT/tests/world/mariadb" stop "$WORK/db" >/dev/null 2>&1' EXIT
"$ROOT/tests/world/cluster" start "$WORK/cluster" >/dev/null
cluster_home=$WORK/cluster-home
mkdir -p "$cluster_home"
(umask 077; cp "$WORK/cluster/client.cnf" "$cluster_home/.my.cnf")

rows() { HOME=$1 mariadb -N -B pkttest <<<"SET SESSION wsrep_sync_wait = 1; SELECT COUNT(*) FROM Pack1"; }
# The queue holds the whole file: the drain limit must outlast the inserts.
replay() { "$BIN/pktsql" -q --drain-seconds 600 ${mode:+"$mode"} -r "$WORK/lan.pcap" pkttest >"$WORK/pktsql.out" 2>"$WORK/pktsql.err" || true; }
# run HOME OPTION NAME: one replay into an emptied Pack1; prints its line.
run() {
  local home=$1 mode=$2 t r
  HOME=$home mariadb pkttest <<<"TRUNCATE TABLE Pack1"
  t=$(HOME=$home seconds replay)
  r=$(echo "$n / $t" | bc -l | awk '{printf "%.0f", $1}')
  printf '%-8s %-9s %8s rows/s  (%s s, %s rows)\n' "$3" "${mode:-default}" "$r" "$t" "$(rows "$home")"
  echo "$r" >"$WORK/rate.$3.${mode:-default}"
}
for mode in "" --bulk; do
  run "$single_home" "$mode" single
  run "$cluster_home" "$mode" cluster
done
for mode in default --bulk; do
  echo "cluster vs single, $mode: $(ratio "$(cat "$WORK/rate.cluster.$mode")" "$(cat "$WORK/rate.single.$mode")")x the rate"
done
rm -f "$WORK/lan.pcap" "$WORK/pktsql.out" "$WORK/pktsql.err" "$WORK"/rate.*
