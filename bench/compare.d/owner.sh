# ipowner against a small client-library program doing the same 10,000
# SELECTs, on one private server (socket only); ipownerdom against a shell
# loop running `host` 200 times. The second needs the test world's DNS:
#   tests/world/enter bench/compare owner
set -euo pipefail
"$ROOT/tests/world/mariadb" start "$WORK/db" >/dev/null
trap '"$ROOT/tests/world/mariadb" stop "$WORK/db"' EXIT
# The programs read their settings from HOME/.my.cnf, as a user's would.
mkdir -p "$WORK/home"
cp "$WORK/db/client.cnf" "$WORK/home/.my.cnf"
export HOME=$WORK/home
mariadb pkttest <<'SQL'
DELETE FROM User1;
INSERT INTO User1 (IP, NAME)
  SELECT CONCAT('10.0.', seq DIV 256, '.', seq MOD 256), CONCAT('user', seq) FROM seq_0_to_4999;
SQL
# 10,000 addresses, half of them registered.
awk 'BEGIN { for (i = 0; i < 10000; i++) printf "10.0.%d.%d host%d room%d\n", int(i / 256), i % 256, i, i }' \
  >"$WORK/list"

raw=$(best quiet "$BIN/bench_owner_raw" pkttest "$WORK/list" "$WORK/out")
own=$(best quiet "$BIN/ipowner" pkttest "$WORK/list" "$WORK/out")
echo "ipowner, 10000 lookups: $own s; client-library loop: $raw s; ratio $(ratio "$own" "$raw") (goal <= 1.3)"

if [ -z "${TEST_WORLD:-}" ]; then
  echo "ipownerdom: skipped, needs the test world's DNS (tests/world/enter bench/compare owner)"
  exit 0
fi
awk 'BEGIN { for (i = 0; i < 200; i++) printf "10.0.0.%d 127.0.0.%d x\n", i, i % 8 }' >"$WORK/dlist"
loop() {
  local address word rest
  while read -r address word rest; do host -- "$word" >"$WORK/temp"; done <"$WORK/dlist"
}
shell=$(best loop)
dom=$(best quiet "$BIN/ipownerdom" pkttest "$WORK/dlist" "$WORK/out" "$WORK/temp")
echo "ipownerdom, 200 records: $dom s; shell loop running host: $shell s; ratio $(ratio "$dom" "$shell") (goal <= 1.2)"
