# pktowners import of 100,000 owner lines against the server's own bulk paths
# for the same rows: LOAD DATA LOCAL INFILE, and multi-row INSERTs of 1,000
# rows piped through the mariadb client. Every run starts from an empty
# User1 (emptied outside the timing); the tables they leave must be equal.
# Then the same file over the full table, where every row is replaced,
# against the client deleting those rows (1,000 addresses per DELETE) and
# loading the file again in one transaction.
#   bench/compare owners-import
set -euo pipefail
private_database

rows=100000
awk -v n=$rows 'BEGIN { for (i = 0; i < n; i++)
  printf "10.%d.%d.%d user%d room-%d\n", int(i / 65536), int(i / 256) % 256, i % 256, i, i % 97 }' >"$WORK/owners"
# The same rows for the server: tab-separated, and as INSERT statements.
sed 's/ /\t/' "$WORK/owners" >"$WORK/owners.tsv"
awk -v q="'" 'BEGIN { print "START TRANSACTION;" }
  { a = $1; sub(/^[^ ]+ /, ""); v = v (n++ % 1000 ? "," : "") "(" q a q "," q $0 q ")" }
  n % 1000 == 0 { print "INSERT INTO User1 (IP, NAME) VALUES " v ";"; v = "" }
  END { if (v != "") print "INSERT INTO User1 (IP, NAME) VALUES " v ";"; print "COMMIT;" }' \
  "$WORK/owners" >"$WORK/owners.sql"
awk -v q="'" -v reload="LOAD DATA LOCAL INFILE '$WORK/owners.tsv' INTO TABLE User1 FIELDS TERMINATED BY '\\t' (IP, NAME);" '
  BEGIN { print "START TRANSACTION;" }
  { v = v (n++ % 1000 ? "," : "") q $1 q }
  n % 1000 == 0 { print "DELETE FROM User1 WHERE IP IN (" v ");"; v = "" }
  END { if (v != "") print "DELETE FROM User1 WHERE IP IN (" v ");"; print reload; print "COMMIT;" }' \
  "$WORK/owners" >"$WORK/replace.sql"

empty() { mariadb pkttest -e 'TRUNCATE User1'; }
table() { mariadb -N -B pkttest -e 'SELECT IP, NAME FROM User1 ORDER BY IP' | md5sum; }
# fresh CMD...: the best of three runs' seconds, each on an empty table.
fresh() {
  local b= t
  for _ in 1 2 3; do
    empty
    t=$(seconds "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
load_data() {
  mariadb --local-infile=1 pkttest -e \
    "LOAD DATA LOCAL INFILE '$WORK/owners.tsv' INTO TABLE User1 FIELDS TERMINATED BY '\t' (IP, NAME)"
}
multi_insert() { mariadb pkttest <"$WORK/owners.sql"; }
delete_and_load() { mariadb --local-infile=1 pkttest <"$WORK/replace.sql"; }

load=$(fresh load_data)
want=$(table)
insert=$(fresh multi_insert)
[ "$(table)" = "$want" ] || { echo "owners-import: the multi-row INSERTs left a different table" >&2; exit 1; }
own=$(fresh quiet "$BIN/pktowners" pkttest import "$WORK/owners")
[ "$(table)" = "$want" ] || { echo "owners-import: pktowners left a different table" >&2; exit 1; }
# Over the full table: every row is replaced.
replace=$(best quiet "$BIN/pktowners" pkttest import "$WORK/owners")
[ "$(table)" = "$want" ] || { echo "owners-import: the second import left a different table" >&2; exit 1; }
raw_replace=$(best delete_and_load)
[ "$(table)" = "$want" ] || { echo "owners-import: DELETE and LOAD DATA left a different table" >&2; exit 1; }

echo "pktowners import, $rows lines: $own s; LOAD DATA: $load s; multi-row INSERT: $insert s;" \
  "ratio $(ratio "$own" "$load") to LOAD DATA, $(ratio "$own" "$insert") to INSERT (goal <= 1.5)"
echo "pktowners import over the same $rows addresses (every row replaced): $replace s;" \
  "DELETE and LOAD DATA: $raw_replace s; ratio $(ratio "$replace" "$raw_replace")"
