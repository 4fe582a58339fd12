# ipowner on 100,000 lines against a User1 of 10,000 rows: its batched
# lookups beside the same program with one prepared SELECT per line
# (bench_owner_single) and a small client-library loop (bench_owner_raw), on
# one private server (socket only). Goal: batched >= 10x one SELECT per line,
# byte-identical output and console.
# ipownerdom over 1,000 lines whose second words all have a PTR record in the
# test world's DNS: -j 1, -j 8 and -j 16 beside a shell loop running `host`.
# Goal: -j 16 >= 8x -j 1, byte-identical output file, console and TEMP-FILE.
# The second part needs the test world's DNS:
#   tests/world/enter bench/compare owner
set -euo pipefail
private_database
mariadb pkttest >/dev/null <<'SQL'
DELETE FROM User1;
INSERT INTO User1 (IP, NAME)
  SELECT CONCAT('10.0.', seq DIV 256, '.', seq MOD 256), CONCAT('user', seq) FROM seq_0_to_9999;
ANALYZE TABLE User1;
SQL
# 100,000 lines over 20,000 addresses, half of them registered, in a shuffled order.
awk 'BEGIN { srand(7); for (i = 0; i < 100000; i++) { a = int(rand() * 20000);
  printf "10.0.%d.%d host%d room%d\n", int(a / 256), a % 256, i, i } }' >"$WORK/list"

# same A B: the files A.* and B.* (console, errors, output, temporary file) agree.
same() {
  local f
  for f in con err out temp; do
    [ -e "$WORK/$1.$f" ] || continue
    if ! cmp -s "$WORK/$1.$f" "$WORK/$2.$f"; then
      echo "DIFFERENT: $1.$f and $2.$f" $(diff "$WORK/$1.$f" "$WORK/$2.$f" | head -n 6 | tr '\n' '|')
      return 0
    fi
  done
  echo "byte-identical"
}
# keep NAME: the last run's files under NAME.*
keep() {
  mv "$WORK/out" "$WORK/$1.out"
  mv "$WORK/con" "$WORK/$1.con"
  mv "$WORK/err" "$WORK/$1.err"
  [ ! -e "$WORK/temp" ] || mv "$WORK/temp" "$WORK/$1.temp"
}
owner() { "$@" pkttest "$WORK/list" "$WORK/out" >"$WORK/con" 2>"$WORK/err"; }
export -f owner

batched=$(best owner "$BIN/ipowner")
keep batched
single=$(best owner "$BIN/bench_owner_single")
keep single
raw=$(best quiet "$BIN/bench_owner_raw" pkttest "$WORK/list" "$WORK/out")
echo "ipowner, 100000 lines: batched $batched s; one SELECT per line $single s;" \
  "ratio $(ratio "$single" "$batched") (goal >= 10), $(same batched single);" \
  "client-library loop, one SELECT per line: $raw s"

if [ -z "${TEST_WORLD:-}" ]; then
  echo "ipownerdom: skipped, needs the test world's DNS (tests/world/enter bench/compare owner)"
  exit 0
fi
# Second words in 10.77.0.0/16: dnsmasq gives each one name (tests/world/dns-records).
awk 'BEGIN { for (i = 0; i < 1000; i++) printf "10.0.%d.%d 10.77.%d.%d x%d\n", int(i / 256), i % 256,
  int(i / 200), i % 200, i }' >"$WORK/dlist"
dom() {
  rm -f "$WORK/temp"
  "$BIN/ipownerdom" -j "$1" pkttest "$WORK/dlist" "$WORK/out" "$WORK/temp" >"$WORK/con" 2>"$WORK/err"
}
loop() {
  local address word rest
  while read -r address word rest; do host -- "$word" >"$WORK/temp"; done <"$WORK/dlist"
}
export -f dom loop
shell=$(best loop)
j1=$(best dom 1)
keep j1
j8=$(best dom 8)
keep j8
j16=$(best dom 16)
keep j16
[ "$(grep -c ' host-10-77-.*\.bench\.test\.$' "$WORK/j1.out")" = 1000 ] || echo "WRONG: -j 1 did not name every line"
grep -q 'domain name pointer host-10-77-4-199.bench.test.' "$WORK/j1.temp" || echo "WRONG: TEMP-FILE of -j 1"
echo "ipownerdom, 1000 records: -j 1 $j1 s; -j 8 $j8 s ($(ratio "$j1" "$j8")x, $(same j1 j8));" \
  "-j 16 $j16 s ($(ratio "$j1" "$j16")x, goal >= 8, $(same j1 j16)); shell loop running host: $shell s"
