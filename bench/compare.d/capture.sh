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
