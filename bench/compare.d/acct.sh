# pktacct beside pmacctd (Debian's pmacct, print plugin) and pktlogC.
#   Replay of a 2,000,000-packet capture (bench_acct_gen: IPv4 and IPv6,
#   TCP/UDP/ICMP, in and out, 10,000 local/remote pairs, 40 s of traffic):
#   pktacct -r into a private server, pmacctd reading the same file
#   (pcap_savefile; aggregate src_host,dst_host,proto,src_port,dst_port;
#   once as installed, once with a 100 MB plugin pipe as its documentation
#   advises for heavy traffic), pktlogC -r. Goals: pktacct >= 2x pmacctd's
#   packets/s and at least pktlogC's; totals per local address and direction
#   equal pmacctd's, packets and bytes.
#   Storage: Traffic1 (pktacct) beside Pack1 (pktsql --bulk) for the same
#   capture, rows and bytes on disk of the tables' files. Goal: <= 1 % of Pack1's bytes.
#   Live, inside the test world only (tests/world/enter bench/compare acct):
#   UDP datagrams on the namespace's lo, half LAN-bound (to and from
#   192.168.77.1), half outgoing (to 198.51.100.77), both put on that lo, at
#   rising rates; pktacct, pktlogC -q and tcpdump -w /dev/null each alone.
#   Goal: pktacct counts every datagram at least up to pktlogC's rate.
set -euo pipefail
export TZ=UTC
n=2000000
private_database
mariadb --defaults-file="$WORK/db/root.cnf" <<<"SET GLOBAL innodb_flush_log_at_trx_commit = 2"
cap=$WORK/acct.pcap
"$BIN/bench_acct_gen" "$cap" "$n"
rate() { echo "$n / $1" | bc -l | awk '{printf "%.0f", $1}'; }
line() { printf '%-44s %9s packets/s  (%s s)\n' "$1" "$(rate "$2")" "$2"; }
query() { mariadb -N -B pkttest <<<"$1"; }

# run_pktacct [OPTION...]: one replay into the server (by default with its 4 writers).
run_pktacct() { "$BIN/pktacct" -q --name bench "$@" -r "$cap" pkttest >/dev/null 2>"$WORK/pktacct.err"; }
run_pktlogC() { "$BIN/pktlogC" -q -r "$cap" "$WORK/out" >/dev/null; }
# pmacctd CONF: one run; it sleeps 2 s before it reads a file (its own log says
# so), which the figures below include.
pmacct_conf() {
  printf '%s\n' "daemonize: false" "pcap_savefile: $cap" "plugins: print" \
    "aggregate: src_host,dst_host,proto,src_port,dst_port" "print_output: csv" \
    "print_output_file: $WORK/pmacct.csv" "print_refresh_time: 3600" "$@"
}
run_pmacctd() { rm -f "$WORK/pmacct.csv"; pmacctd -f "$1" >"$WORK/pmacctd.log" 2>&1; }
export -f run_pktacct run_pktlogC run_pmacctd
export cap
pmacct_conf >"$WORK/pmacct.conf"
pmacct_conf "plugin_pipe_size: 102400000" "plugin_buffer_size: 102400" >"$WORK/pmacct-tuned.conf"

best_acct() {
  local b= t
  for _ in 1 2 3; do
    query "DELETE FROM Traffic1; DELETE FROM TrafficDay1"  # every run writes into empty tables
    t=$(seconds run_pktacct "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
one_writer=$(best_acct --writers 1)
ours=$(best_acct)
pmacct_default=$(seconds run_pmacctd "$WORK/pmacct.conf")
pmacct=$(seconds run_pmacctd "$WORK/pmacct-tuned.conf")
logc=$(best run_pktlogC)
line "pktacct -r --writers 1" "$one_writer"
line "pktacct -r (into the server, 4 writers)" "$ours"
line "pmacctd, print plugin, as installed" "$pmacct_default"
line "pmacctd, print plugin, 100 MB pipe" "$pmacct"
line "pktlogC -q -r" "$logc"
echo "pktacct vs pmacctd (100 MB pipe): $(ratio "$pmacct" "$ours")x the rate (goal >= 2)"
echo "pktacct vs pktlogC:               $(ratio "$logc" "$ours")x the rate (goal >= 1)"

# Totals per local address and direction. The generator's local addresses
# are 192.168.x.y and fd00::/8, its remote ones public: that is the test.
awk -F, 'NR > 1 {
    local_src = $1 ~ /^192\.168\./ || $1 ~ /^fd/; local_dst = $2 ~ /^192\.168\./ || $2 ~ /^fd/
    if (local_src && local_dst) k = $2 "\tlan"; else if (local_dst) k = $2 "\tin"; else if (local_src) k = $1 "\tout"; else next
    p[k] += $(NF - 1); b[k] += $NF
  } END { for (k in p) printf "%s\t%d\t%d\n", k, p[k], b[k] }' "$WORK/pmacct.csv" | LC_ALL=C sort >"$WORK/theirs.tsv"
query "SELECT LOCAL,DIR,SUM(PACKETS),SUM(BYTES) FROM Traffic1 GROUP BY LOCAL,DIR" | LC_ALL=C sort >"$WORK/ours.tsv"
if cmp -s "$WORK/ours.tsv" "$WORK/theirs.tsv"; then
  echo "totals per local address and direction: equal to pmacctd's ($(wc -l <"$WORK/ours.tsv") local address and direction pairs)"
else
  echo "totals per local address and direction: DIFFER from pmacctd's (< pktacct, > pmacctd):"
  diff "$WORK/ours.tsv" "$WORK/theirs.tsv" | head -20
fi
grep -E 'seen|written' "$WORK/pktacct.err"

# Storage: the tables' own files (innodb_file_per_table), after the rows.
# Bytes on disk are the blocks a file holds (du), with the tables' pages
# written out first (FLUSH TABLES ... FOR EXPORT): Traffic1's pages are
# compressed on their way to disk, the rest of each page punched out of its
# file. Beside them the pages in use (DATA_LENGTH + INDEX_LENGTH, uncompressed).
query "TRUNCATE TABLE Pack1"
"$BIN/pktsql" -q --bulk -r "$cap" pkttest >/dev/null 2>&1
datadir=$WORK/db/data/pkttest
pack_rows=$(query "SELECT COUNT(*) FROM Pack1")
traffic_rows=$(query "SELECT COUNT(*) FROM Traffic1")
percent() { echo "100 * $1 / $2" | bc -l | awk '{printf "%.2f", $1}'; }
report_storage() {
  # ANALYZE makes the server's page counts current.
  query "ANALYZE TABLE Pack1, Traffic1; FLUSH TABLES Pack1, Traffic1 FOR EXPORT; UNLOCK TABLES" >/dev/null
  local pack traffic pack_pages traffic_pages
  pack=$(du -B1 "$datadir/Pack1.ibd" | cut -f1)
  traffic=$(du -B1 "$datadir/Traffic1.ibd" | cut -f1)
  pages() { query "SELECT DATA_LENGTH + INDEX_LENGTH FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pkttest' AND TABLE_NAME = '$1'"; }
  pack_pages=$(pages Pack1)
  traffic_pages=$(pages Traffic1)
  printf 'storage (%s): Pack1 %s rows, %s bytes on disk; Traffic1 %s rows, %s bytes on disk: %s %% of the bytes (goal <= 1), %s %% of the rows\n' \
    "$1" "$pack_rows" "$pack" "$traffic_rows" "$traffic" "$(percent "$traffic" "$pack")" "$(percent "$traffic_rows" "$pack_rows")"
  printf '  pages in use, uncompressed: Pack1 %s bytes, Traffic1 %s bytes (%s %%)\n' "$pack_pages" "$traffic_pages" \
    "$(percent "$traffic_pages" "$pack_pages")"
}
report_storage "as written"
# Rebuilt, both tables are as dense as InnoDB makes them.
query "OPTIMIZE TABLE Pack1, Traffic1" >/dev/null
report_storage "after OPTIMIZE TABLE"
rm -f "$cap" "$WORK/out" "$WORK/pmacct.csv"

if [ "${TEST_WORLD:-}" != 1 ]; then
  echo "live: skipped (needs the test namespace: tests/world/enter bench/compare acct)"
  exit 0
fi
ip address replace 192.168.77.1/32 dev lo
ip address replace 198.51.100.77/32 dev lo
sent=200000
wait_for() {
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "timed out waiting for '$2' in $1" >&2
  return 1
}
# counter FILE WORDS: the number before WORDS in FILE.
counter() { grep "$2" "$1" | head -1 | sed 's/^[^0-9]*\([0-9]*\) .*/\1/'; }
# live TOOL RATE: one run of TOOL alone; prints what it counted and dropped.
live() {
  local tool=$1 rate=$2 pid took counted dropped
  rm -f "$WORK/live.out" "$WORK/live.err" "$WORK/live.log"
  case $tool in
    pktacct) "$BIN/pktacct" -q --name live lo pkttest >"$WORK/live.out" 2>"$WORK/live.err" & pid=$!
             wait_for "$WORK/live.out" 'Main!' ;;
    pktlogC) "$BIN/pktlogC" -q lo "$WORK/live.log" >"$WORK/live.out" 2>"$WORK/live.err" & pid=$!
             wait_for "$WORK/live.out" 'Main!' ;;
    tcpdump) tcpdump -i lo -w /dev/null 2>"$WORK/live.err" & pid=$!
             wait_for "$WORK/live.err" 'listening on' ;;
  esac
  took=$("$BIN/bench_acct_send" "$sent" "$rate")
  sleep 1.5  # what the kernel holds reaches the tool (tcpdump's buffer times out after 1 s)
  kill -INT "$pid"
  wait "$pid" || true
  case $tool in
    pktacct) counted=$(sed -n 's/.* \([0-9]*\) accounted.*/\1/p' "$WORK/live.err") ;;
    pktlogC) counted="$(wc -l <"$WORK/live.log") LAN-bound lines" ;;
    tcpdump) counted=$(counter "$WORK/live.err" 'packets captured') ;;
  esac
  dropped=$(counter "$WORK/live.err" 'dropped by kernel')
  printf '  %-8s %7s/s asked, %7s/s sent: %s counted, %s dropped by kernel\n' "$tool" "${rate/#0/max}" \
    "$(echo "$sent / $took" | bc -l | awk '{printf "%.0f", $1}')" "$counted" "$dropped"
}
echo "live on lo: $sent datagrams a run, half LAN-bound, half outgoing"
for rate in 200000 400000 800000 0; do
  for tool in pktacct pktlogC tcpdump; do live "$tool" "$rate"; done
done
