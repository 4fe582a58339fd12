# Part 1: pktreport --by owner,day over a Pack1 of 1,000,000 rows (30 days, 500
# destination addresses, 450 of them in User1, 50 of those with a second row)
# beside the mariadb client running the same statement (the one that
# `pktreport --sql` shows). Goal: within 1.2x of the client's time. Then what
# an index on Pack1 would bring the report and cost pktsql's insert rate; the
# schema itself has no such index: these figures are there to decide on one.
set -euo pipefail
export TZ=UTC
db=$WORK/db
private_database
mariadb --defaults-file="$db/root.cnf" <<<"SET GLOBAL innodb_flush_log_at_trx_commit = 2"

fill() {
  mariadb pkttest >/dev/null <<'SQL'
TRUNCATE TABLE Pack1;
DELETE FROM User1;
INSERT INTO Pack1 (D1, N1, IPS, IPD, N2, S1, PS, PD)
  SELECT '2024-01-01' + INTERVAL (seq MOD 30) DAY, 40 + (seq * 7919) MOD 1461,
         CONCAT('10.0.', (seq DIV 7) MOD 256, '.', seq MOD 251),
         CONCAT('192.168.', ((seq DIV 30) MOD 500) DIV 250, '.', ((seq DIV 30) MOD 500) MOD 250 + 1),
         IF(seq MOD 4 = 0, 17, 6), IF(seq MOD 4 = 0, 'UDP', 'TCP'),
         IF(seq MOD 4 = 0, '', 1024 + seq MOD 60000), IF(seq MOD 4 = 0, '', ELT(1 + seq MOD 3, '80', '443', '22'))
  FROM seq_0_to_999999;
INSERT INTO User1 (IP, NAME)
  SELECT CONCAT('192.168.', seq DIV 250, '.', seq MOD 250 + 1), CONCAT('user', seq MOD 300) FROM seq_0_to_449;
INSERT INTO User1 (IP, NAME)
  SELECT CONCAT('192.168.', seq DIV 250, '.', seq MOD 250 + 1), CONCAT('second', seq) FROM seq_0_to_49;
ANALYZE TABLE Pack1, User1;
SQL
}
echo "Pack1 of 1000000 rows filled in $(seconds fill) s"

report() { "$BIN/pktreport" pkttest --source packets "$@" >"$WORK/out"; }
client() { mariadb -N -B pkttest <"$WORK/query.sql" >"$WORK/out"; }
export -f report client
"$BIN/pktreport" pkttest --source packets --sql --by owner,day >"$WORK/query.sql"
# Both spend nearly all their time in the server, whose speed wanders while
# other work runs on the machine: five turns each, taken in alternation, the
# best of each.
ours= theirs=
for _ in 1 2 3 4 5; do
  t=$(seconds report --by owner,day)
  [ -z "$ours" ] || [ "$(echo "$t < $ours" | bc)" = 1 ] && ours=$t
  t=$(seconds client)
  [ -z "$theirs" ] || [ "$(echo "$t < $theirs" | bc)" = 1 ] && theirs=$t
done
report --by owner,day
lines=$(wc -l <"$WORK/out")
echo "pktreport --by owner,day: $ours s ($lines lines); mariadb client, same statement: $theirs s;" \
  "ratio $(ratio "$ours" "$theirs") (goal <= 1.2)"

# The statement of the issue, by hand: a plain join counts an address with two
# User1 rows twice and compares VARBINARY with VARCHAR, so no index serves it.
naive() {
  mariadb -N -B pkttest >"$WORK/out" <<'SQL'
SELECT COALESCE(u.NAME, '(unknown)'), p.D1, COUNT(*), SUM(p.N1)
FROM Pack1 p LEFT JOIN User1 u ON u.IP = p.IPD GROUP BY 1, 2
SQL
}
echo "for comparison, the hand-written LEFT JOIN ... GROUP BY 1, 2 (counts duplicates twice): $(seconds naive) s"

week() { report --by owner --from 2024-01-08 --to 2024-01-14; }
export -f week
week_plain=$(best week)

# pktsql into the full table: 50,000 LAN-bound packets, without and with the index.
n=50000
"$BIN/bench_capture_gen" "$WORK/lan.pcap" "$n" --lan "$WORK/statements.sql"
rm -f "$WORK/statements.sql"
# The replayed packets are of 2003; each measurement removes them afterwards.
inserts() { "$BIN/pktsql" -r "$WORK/lan.pcap" pkttest >"$WORK/pktsql.out"; }
replayed_out() { mariadb pkttest <<<"DELETE FROM Pack1 WHERE D1 < '2020-01-01'"; }
rate() { echo "$n / $1" | bc -l | awk '{printf "%.0f", $1}'; }
export -f inserts
insert_plain=$(best inserts)
replayed_out

# The shipped statement groups the addresses' bytes (the fastest without an
# index); an index on IPD serves the same statement grouping IPD itself, so
# that form is measured too (the mariadb client running it).
sed 's/CAST(IPD AS BINARY) AS ip/IPD AS ip/; s/GROUP BY ip,/GROUP BY IPD,/; s/u\.IP = t\.ip/u.IP = CAST(t.ip AS BINARY)/' \
  "$WORK/query.sql" >"$WORK/by-column.sql"
by_column() { mariadb -N -B pkttest <"$WORK/by-column.sql" >"$WORK/out"; }
export -f by_column
client && mv "$WORK/out" "$WORK/shipped.tsv"
by_column && cmp -s "$WORK/out" "$WORK/shipped.tsv" || echo "the statement grouping IPD itself gives other rows"
plain_column=$(best by_column)

# Each candidate index: its build time, the reports, the insert rate.
printf '%-18s %7s %10s %10s %10s %14s\n' "Pack1 index" "built" "owner,day" "by column" "one week" "pktsql rows/s"
printf '%-18s %7s %9ss %9ss %9ss %14s\n' "none (the schema)" "" "$ours" "$plain_column" "$week_plain" \
  "$(rate "$insert_plain")"
for columns in "IPD, D1, N1" "D1, IPD, N1" "D1"; do
  built=$(seconds mariadb pkttest <<<"CREATE INDEX candidate ON Pack1 ($columns)")
  with=$(best report --by owner,day)
  with_column=$(best by_column)
  with_week=$(best week)
  with_inserts=$(best inserts)
  replayed_out
  mariadb pkttest <<<"DROP INDEX candidate ON Pack1"
  printf '%-18s %6ss %9ss %9ss %9ss %14s\n' "($columns)" "$built" "$with" "$with_column" "$with_week" \
    "$(rate "$with_inserts")"
done
if grep -q 'Cannot' "$WORK/pktsql.out"; then echo "pktsql reported failures:"; grep -m3 -A1 Cannot "$WORK/pktsql.out"; fi
rm -f "$WORK/lan.pcap" "$WORK/pktsql.out" "$WORK/out" "$WORK/query.sql" "$WORK/by-column.sql" "$WORK/shipped.tsv"

# ---- traffic: Traffic1 ----
# Part 2: Traffic1 of 1,000,000 and then 10,000,000 rows (30 days of
# one-minute intervals, 2 gateways, 1,000 local addresses, in and out, TCP
# and UDP services), 1,000 owners of which 100 change hands in the middle of
# a day. Three reports, each beside the mariadb client running the same
# statement (--sql, its values put in): --by owner,day over the whole range,
# --by service, --by owner --from -7d (clock set to the last day), read from
# TrafficDay1 (made from Traffic1 by pktdb init, timed) and from Traffic1 for
# the days of the 100 changes. Goals: <= 1.2x the client; --by owner,day <= 1 s
# at 10 M rows. The growth from 1 M to 10 M rows, the tables' sizes, and
# --by owner,day once without TrafficDay1. Then what KEY (T1) brings the
# week's report and costs a pktacct-like writer: batches of 1,000 rows of
# INSERT ... ON DUPLICATE KEY UPDATE, as pktacct's writer sends them.
mariadb pkttest >/dev/null <<'SQL'
TRUNCATE TABLE Pack1;
DELETE FROM User1;
DELETE FROM OwnerHistory;
INSERT INTO User1 (IP, NAME) SELECT CONCAT('10.1.', seq DIV 250, '.', seq MOD 250 + 1), CONCAT('user', seq)
  FROM seq_0_to_999;
INSERT INTO OwnerHistory (IP, NAME, SINCE, UNTIL, SOURCE)
  SELECT CONCAT('10.1.', seq DIV 250, '.', seq MOD 250 + 1), CONCAT(IF(seq < 100, 'former', 'user'), seq),
         '1000-01-01', IF(seq < 100, '2024-01-15 12:34:00', NULL), 'owners' FROM seq_0_to_999;
INSERT INTO OwnerHistory (IP, NAME, SINCE, SOURCE)
  SELECT CONCAT('10.1.', seq DIV 250, '.', seq MOD 250 + 1), CONCAT('user', seq), '2024-01-15 12:34:00', 'owners'
  FROM seq_0_to_99;
SQL
# N rows in the order of the primary key (gateway, then minute): each
# gateway's minute has N / 86400 rows, each of its own local address.
fill_traffic() {
  mariadb pkttest <<SQL
TRUNCATE TABLE Traffic1;
INSERT INTO Traffic1 (GATEWAY, T1, LOCAL, REMOTE, DIR, PROTO, PORT, PACKETS, BYTES)
  SELECT ELT(1 + seq DIV ($1 DIV 2), 'gw1', 'gw2'), '2024-01-01' + INTERVAL (i * 43200 DIV ($1 DIV 2)) MINUTE,
         CONCAT('10.1.', (i MOD 1000) DIV 250, '.', i MOD 250 + 1), CONCAT('203.0.113.', seq MOD 200),
         IF((i DIV 1000) MOD 3 = 0, 'out', 'in'), IF(seq MOD 5 = 0, 17, 6),
         ELT(1 + seq MOD 5, 53, 443, 80, 443, 22), 1 + seq MOD 40, 40 + (seq * 7919) MOD 60000
  FROM (SELECT seq, seq MOD ($1 DIV 2) AS i FROM seq_0_to_$(($1 - 1))) s;
ANALYZE TABLE Traffic1;
SQL
}
traffic_reports() {
  local rows=$1 r ours theirs
  for r in "--by owner,day" "--by service" "--by owner --from -7d"; do
    # shellcheck disable=SC2086
    faketime -f '2024-01-30 12:00:00' "$BIN/pktreport" pkttest --source traffic $r --sql >"$WORK/shown.sql"
    # The values of the "-- ?N = 'value'" comments in place of the ?.
    awk '/^-- \?[0-9]+ = /{sub(/^-- \?[0-9]+ = /, ""); v[++n] = $0; next} {q = q $0 "\n"}
         END {for (i = 1; i <= n; i++) {p = index(q, "?"); q = substr(q, 1, p - 1) v[i] substr(q, p + 1)}; printf "%s", q}' \
      "$WORK/shown.sql" >"$WORK/query.sql"
    # shellcheck disable=SC2086
    ours=$(best faketime -f '2024-01-30 12:00:00' "$BIN/pktreport" pkttest --source traffic $r -o "$WORK/out")
    theirs=$(best client)
    printf '%-10s %-24s pktreport %7ss  mariadb client %7ss  ratio %s  (reads %s)\n' "$rows" "$r" "$ours" "$theirs" \
      "$(ratio "$ours" "$theirs")" "$(grep -q 'FROM TrafficDay1' "$WORK/shown.sql" && echo TrafficDay1 || echo Traffic1)"
    echo "$rows|$r|$ours" >>"$WORK/times"
  done
}
table_size() {
  mariadb pkttest -N -e "SELECT CONCAT(TABLE_NAME, ' ', TABLE_ROWS, ' rows (estimate), ', ROUND((DATA_LENGTH + INDEX_LENGTH) / 1048576, 1), ' MiB in use') FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pkttest' AND TABLE_NAME = '$1'"
}
# A buffer pool that holds the table, as on a server kept for this.
mariadb --defaults-file="$db/root.cnf" <<<"SET GLOBAL innodb_buffer_pool_size = 2147483648"
# Set up as pktdb init sets up a database (the clock at the range's end):
# Traffic1 and TrafficDay1 partitioned by day, while they are still empty.
faketime -f '2024-01-30 12:00:00' "$BIN/pktdb" pkttest init >/dev/null
: >"$WORK/times"
for rows in 1000000 10000000; do
  echo "Traffic1 of $rows rows filled in $(seconds quiet fill_traffic $rows) s"
  # TrafficDay1 as for a database from before it: pktdb init creates it and
  # fills it from Traffic1 (and partitions it by day).
  mariadb pkttest <<<"DROP TABLE TrafficDay1"
  made=$(seconds quiet faketime -f '2024-01-30 12:00:00' "$BIN/pktdb" pkttest init)
  mariadb pkttest <<<"ANALYZE TABLE Traffic1, TrafficDay1" >/dev/null
  echo "TrafficDay1 made from it by pktdb init in $made s; $(table_size Traffic1); $(table_size TrafficDay1)"
  traffic_reports $rows
done
# How the time grows with the rows, from 1 M to 10 M.
awk -F'|' '{t[$1, $2] = $3; if (!($2 in seen)) {seen[$2] = 1; order[++n] = $2}}
     END {for (i = 1; i <= n; i++) printf "growth from 1 M to 10 M rows: %-24s %5.2fx (%s s to %s s)\n", order[i],
            t["10000000", order[i]] / t["1000000", order[i]], t["1000000", order[i]], t["10000000", order[i]]}' "$WORK/times"
# The same --by owner,day from Traffic1 alone (the day table out of sight), once.
mariadb pkttest <<<"RENAME TABLE TrafficDay1 TO TrafficDay1_away"
echo "without TrafficDay1, --by owner,day over 10000000 rows: $(seconds faketime -f '2024-01-30 12:00:00' "$BIN/pktreport" pkttest --source traffic --by owner,day -o "$WORK/out") s"
mariadb pkttest <<<"RENAME TABLE TrafficDay1_away TO TrafficDay1"
mariadb pkttest -N -e "SELECT 'Traffic1 on disk:', ROUND((DATA_LENGTH + INDEX_LENGTH) / 1048576), 'MiB' FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pkttest' AND TABLE_NAME = 'Traffic1'"

# The week with KEY (T1), and the time to write 100 batches of 1,000 counter
# rows without and with it: a fifth of them at the range's last minute (gw1,
# adding to the rows of the run before), the rest in a new interval (gw3,
# removed after each run).
awk 'BEGIN {
  for (i = 0; i < 100; i++) {
    print "INSERT INTO Traffic1 (GATEWAY, T1, LOCAL, REMOTE, DIR, PROTO, PORT, PACKETS, BYTES) VALUES"
    for (j = 0; j < 1000; j++) {
      k = i * 1000 + j
      if (j % 5 == 0) { t = "2024-01-30 23:59:00"; l = "10.1." int(j / 5 % 250 / 250) "." (j / 5 % 250 + 1) }
      else { t = sprintf("2024-02-01 %02d:%02d:00", int(i / 60), i % 60); l = "10.2." int(k / 250 % 250) "." (k % 250) }
      printf "(\x27gw%d\x27, \x27%s\x27, \x27%s\x27, \x27203.0.113.%d\x27, \x27in\x27, 6, 443, 1, 100)%s\n", 1 + (j % 5 == 0 ? 0 : 2), t, l, j % 200, (j == 999 ? "" : ",")
    }
    print "ON DUPLICATE KEY UPDATE PACKETS = PACKETS + VALUES(PACKETS), BYTES = BYTES + VALUES(BYTES);"
  }
}' >"$WORK/writes.sql"
writes() { mariadb pkttest <"$WORK/writes.sql"; }
undo() { mariadb pkttest <<<"DELETE FROM Traffic1 WHERE GATEWAY = 'gw3'"; }
export -f writes
quiet writes  # the gw1 rows exist from here on
undo
write_plain=$(seconds writes)
undo
week_plain=$(best faketime -f '2024-01-30 12:00:00' "$BIN/pktreport" pkttest --source traffic --by owner --from -7d -o "$WORK/out")
built=$(seconds quiet mariadb pkttest -e "CREATE INDEX week ON Traffic1 (T1)")
week_key=$(best faketime -f '2024-01-30 12:00:00' "$BIN/pktreport" pkttest --source traffic --by owner --from -7d -o "$WORK/out")
write_key=$(seconds writes)
undo
mariadb pkttest <<<"DROP INDEX week ON Traffic1"
echo "--by owner --from -7d: ${week_plain} s without KEY (T1), ${week_key} s with it (built in ${built} s);" \
  "100,000 counter rows written in ${write_plain} s without, ${write_key} s with"
rm -f "$WORK/out" "$WORK/query.sql" "$WORK/shown.sql" "$WORK/writes.sql" "$WORK/times"
