# pktreport --by owner,day over a Pack1 of 1,000,000 rows (30 days, 500
# destination addresses, 450 of them in User1, 50 of those with a second row)
# beside the mariadb client running the same statement (the one that
# `pktreport --sql` shows). Goal: within 1.2x of the client's time. Then what
# an index on Pack1 would bring the report and cost pktsql's insert rate; the
# schema itself has no such index: these figures are there to decide on one.
set -euo pipefail
export TZ=UTC
db=$WORK/db
unset MARIADB_PORT
"$ROOT/tests/world/mariadb" start "$db" >/dev/null
trap '"$ROOT/tests/world/mariadb" stop "$db" >/dev/null 2>&1' EXIT
mariadb --defaults-file="$db/root.cnf" <<<"SET GLOBAL innodb_flush_log_at_trx_commit = 2"
mkdir -p "$WORK/home"
(umask 077; cp "$db/client.cnf" "$WORK/home/.my.cnf")
export HOME=$WORK/home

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

report() { "$BIN/pktreport" pkttest "$@" >"$WORK/out"; }
client() { mariadb -N -B pkttest <"$WORK/query.sql" >"$WORK/out"; }
export -f report client
"$BIN/pktreport" pkttest --sql --by owner,day >"$WORK/query.sql"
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
