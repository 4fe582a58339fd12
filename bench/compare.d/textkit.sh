# The record operations on a 100 MB address list of short lines, against the
# usual tools giving the same answers: CountStr against `wc -l` and SearchStrN
# (first word equal to a key) against awk '$1 == key'. Best of three, warm cache.
set -euo pipefail
list=$WORK/records.txt
"$BIN/bench_records_cli" make "$list" 100
cat "$list" >/dev/null


lines=$(wc -l <"$list")
count=$("$BIN/bench_records_cli" count "$list" $'\n')
[ "$count" -eq "$lines" ] || { echo "CountStr gave $count, wc -l $lines" >&2; exit 1; }
wc_t=$(best quiet wc -l "$list")
own_t=$(best quiet "$BIN/bench_records_cli" count "$list" $'\n')
echo "CountStr, $lines lines: $own_t s; wc -l: $wc_t s; ratio $(ratio "$own_t" "$wc_t") (goal <= 2)"

key=10.1.2.3
awk_search() { awk -v key="$key" '$1 == key' "$list" >"$WORK/out"; }
own_search() { "$BIN/bench_records_cli" search "$list" "$key" "$WORK/out"; }
awk_search
cp "$WORK/out" "$WORK/want"
rm -f "$WORK/out"
own_search
cmp -s "$WORK/out" "$WORK/want" || { echo "SearchStrN and awk disagree" >&2; exit 1; }
awk_t=$(best awk_search)
own_t=$(best own_search)
echo "SearchStrN, $(wc -l <"$WORK/want") of $lines lines: $own_t s; awk: $awk_t s; ratio $(ratio "$own_t" "$awk_t") (goal < 1)"
