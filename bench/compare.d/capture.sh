# pktlogC replaying a capture file of 1,000,000 varied frames, beside tcpdump
# printing the same file and the floor of one write of an 85-byte line per
# packet. Goal: at least twice tcpdump's rate, within 1.5x of the floor.
set -euo pipefail
export TZ=UTC
n=1000000
cap=$WORK/capture.pcap
"$BIN/bench_capture_gen" "$cap" "$n"

# Logs on disk, consoles to /dev/null.
run_pktlogC() { "$BIN/pktlogC" -r "$cap" "$WORK/pktlogC.log" >/dev/null; }
run_pktlogA() { "$BIN/pktlogA" -r "$cap" "$WORK/pktlogA.log" >/dev/null; }
run_tcpdump() { tcpdump -nn -tttt -S -l -r "$cap" >"$WORK/tcpdump.txt" 2>/dev/null; }
run_floor() { "$BIN/bench_capture_floor" "$WORK/floor.log" "$n"; }
export -f run_pktlogC run_pktlogA run_tcpdump run_floor
export BIN WORK cap n

rm -f "$WORK/pktlogC.log" "$WORK/pktlogA.log" "$WORK/floor.log"
ours=$(seconds run_pktlogC)
every=$(seconds run_pktlogA)
theirs=$(seconds run_tcpdump)
floor=$(seconds run_floor)
rate() { echo "$n / $1" | bc -l | awk '{printf "%.0f", $1}'; }
printf '%-28s %10s packets/s  (%s s)\n' "pktlogC -r" "$(rate "$ours")" "$ours"
printf '%-28s %10s packets/s  (%s s; a line for every packet)\n' "pktlogA -r" "$(rate "$every")" "$every"
printf '%-28s %10s packets/s  (%s s)\n' "tcpdump -nn -tttt -S -l -r" "$(rate "$theirs")" "$theirs"
printf '%-28s %10s packets/s  (%s s)\n' "floor: one write per packet" "$(rate "$floor")" "$floor"
echo "pktlogC vs tcpdump: $(ratio "$theirs" "$ours")x the rate (goal >= 2)"
echo "pktlogC vs floor:   $(ratio "$ours" "$floor")x the time (goal <= 1.5)"
echo "lines: pktlogC $(wc -l <"$WORK/pktlogC.log"), pktlogA $(wc -l <"$WORK/pktlogA.log"), tcpdump $(wc -l <"$WORK/tcpdump.txt")"
rm -f "$cap" "$WORK/pktlogC.log" "$WORK/pktlogA.log" "$WORK/tcpdump.txt" "$WORK/floor.log"

# Live: a burst of 200,000 UDP datagrams to 192.168.77.1, an address of the
# test namespace's lo, sent as fast as one sender can, recorded by pktlogC and
# at the same time by tcpdump -w /dev/null. Goal: pktlogC records at least as
# many as tcpdump, and sent = recorded + dropped as pktlogC counts them. Only
# inside tests/world/enter: the traffic stays in a namespace of its own.
# PKTLOGC_OPTIONS adds options to pktlogC's command line (e.g. -B 256).
if [ "${TEST_WORLD:-}" != 1 ]; then
  echo "live burst: skipped (run inside tests/world/enter)"
  exit 0
fi
burst=200000
address=192.168.77.1
ip addr replace "$address/32" dev lo
# wait_for FILE TEXT: until FILE holds TEXT (at most 10 s).
wait_for() {
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "timed out waiting for '$2' in $1" >&2
  return 1
}
rm -f "$WORK/live.log"
"$BIN/pktlogC" ${PKTLOGC_OPTIONS:-} lo "$WORK/live.log" >"$WORK/pktlogC.out" 2>"$WORK/pktlogC.err" &
ours_pid=$!
tcpdump -i lo -w /dev/null 2>"$WORK/tcpdump.err" &
theirs_pid=$!
wait_for "$WORK/pktlogC.out" 'Main!'
wait_for "$WORK/tcpdump.err" 'listening on'
t0=$(date +%s.%N)
sent=$("$BIN/bench_udp_burst" "$address" "$burst")
t1=$(date +%s.%N)
# Both have had the burst once pktlogC's log stops growing and tcpdump's
# last buffer block has timed out (1 s: tcpdump is not in immediate mode).
sleep 1.5
last=-1
for _ in $(seq 150); do
  now=$(wc -l <"$WORK/live.log")
  [ "$now" = "$last" ] && break
  last=$now
  sleep 0.2
done
kill -INT "$ours_pid" "$theirs_pid"
wait "$ours_pid" "$theirs_pid" || true
# counter FILE WORDS: the number before WORDS in FILE.
counter() { grep "$2" "$1" | sed 's/^[^0-9]*\([0-9]*\) .*/\1/'; }
recorded=$(wc -l <"$WORK/live.log")
dropped=$(counter "$WORK/pktlogC.err" 'dropped by kernel')
received=$(counter "$WORK/pktlogC.err" 'received by filter')
captured=$(counter "$WORK/tcpdump.err" 'packets captured')
their_dropped=$(counter "$WORK/tcpdump.err" 'dropped by kernel')
their_received=$(counter "$WORK/tcpdump.err" 'received by filter')
printf 'live burst: %s UDP datagrams to %s on lo in %s s (%s datagrams/s)\n' "$sent" "$address" \
  "$(echo "$t1 - $t0" | bc -l | awk '{printf "%.3f", $1}')" \
  "$(echo "$sent / ($t1 - $t0)" | bc -l | awk '{printf "%.0f", $1}')"
printf '%-28s recorded %7s  dropped by kernel %7s  received by filter %7s\n' \
  "pktlogC lo" "$recorded" "$dropped" "$received"
printf '%-28s captured %7s  dropped by kernel %7s  received by filter %7s (both copies of each packet)\n' \
  "tcpdump -i lo -w /dev/null" "$captured" "$their_dropped" "$their_received"
verdict() { if [ "$1" = 1 ]; then echo yes; else echo NO; fi; }
echo "pktlogC records at least as many as tcpdump: $(verdict "$(echo "$recorded >= $captured" | bc)")"
echo "sent = recorded + dropped: $sent = $recorded + $dropped ($(verdict "$(echo "$sent == $recorded + $dropped" | bc)"))"
rm -f "$WORK/live.log" "$WORK/pktlogC.out"
