# The log recorders beside tcpdump, in three parts. Programs can be swapped
# for others through PKTLOGC and PKTLOGA (e.g. an older build).
#
# Replay: 2,000,000 varied frames (REPLAY_PACKETS), medians of 3 runs: pktlogC
# and pktlogA -r, tcpdump -nn -tttt -r printing the same file, and the floor
# of the same bytes as pktlogC's log written in 64 KiB blocks. Goals: pktlogC
# at least 5x tcpdump's rate, within 3x of that floor.
#
# Live, inside tests/world/enter only (the traffic stays in a namespace of
# its own): datagrams to 192.168.77.1, an address of the namespace's lo, from
# LIVE_THREADS (8) senders at bounded rates (LIVE_RATES), LIVE_SECONDS (2) of
# traffic a run. Each tool alone, all with a 32 MiB kernel buffer: the highest
# rate with 0 packets dropped by the kernel in 3 of 3 runs, and the CPU time
# per packet there. Goals: pktlogC at least 800,000/s and at least tcpdump -w's
# rate where the senders reach it, at most 0.5 us per packet. pktacct (into
# the test world's database) the same way, for its goal of pktlogC's rate.
#
# Promptness: PROMPT_ROUNDS (3) rounds of PROMPT_PACKETS (100) lone
# datagrams, each after PROMPT_IDLE_MS (1000) of quiet, from the sending to the
# line in pktlogC's log: median and maximum of each round and of all. With
# PKTLOGC_BEFORE=PATH, that binary's rounds alternate with pktlogC's.
set -euo pipefail
export TZ=UTC
PKTLOGC=${PKTLOGC:-$BIN/pktlogC}
PKTLOGA=${PKTLOGA:-$BIN/pktlogA}

# median CMD...: the median of three runs' seconds.
median() {
  local runs=()
  for _ in 1 2 3; do runs+=("$(seconds "$@")"); done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p
}
ns_per() { echo "$1 * 1000000000 / $2" | bc -l | awk '{printf "%.0f", $1}'; }

n=${REPLAY_PACKETS:-2000000}
cap=$WORK/capture.pcap
"$BIN/bench_capture_gen" "$cap" "$n"
run_pktlogC() { rm -f "$WORK/pktlogC.log"; "$PKTLOGC" -r "$cap" "$WORK/pktlogC.log" >/dev/null; }
run_pktlogA() { rm -f "$WORK/pktlogA.log"; "$PKTLOGA" -r "$cap" "$WORK/pktlogA.log" >/dev/null; }
run_tcpdump() { tcpdump -nn -tttt -r "$cap" >"$WORK/tcpdump.txt" 2>/dev/null; }
run_read() { cat "$cap" >/dev/null; }
export -f run_pktlogC run_pktlogA run_tcpdump run_read
export PKTLOGC PKTLOGA WORK cap
run_read
ours=$(median run_pktlogC)
every=$(median run_pktlogA)
theirs=$(median run_tcpdump)
read_only=$(median run_read)
bytes=$(stat -c %s "$WORK/pktlogC.log")
run_floor() { rm -f "$WORK/floor.log"; "$BIN/bench_capture_floor" "$WORK/floor.log" "$((bytes / 85))" 65536; }
export -f run_floor
export bytes
floor=$(median run_floor)
printf 'replay of %s packets (%s MB of capture file), medians of 3 runs:\n' "$n" "$(($(stat -c %s "$cap") / 1000000))"
printf '  %-36s %6s ns/packet  (%s s)\n' "pktlogC -r" "$(ns_per "$ours" "$n")" "$ours"
printf '  %-36s %6s ns/packet  (%s s; a line for every packet)\n' "pktlogA -r" "$(ns_per "$every" "$n")" "$every"
printf '  %-36s %6s ns/packet  (%s s)\n' "tcpdump -nn -tttt -r" "$(ns_per "$theirs" "$n")" "$theirs"
printf '  %-36s %6s ns/packet  (%s s)\n' "floor: pktlogC's bytes, 64 KiB writes" "$(ns_per "$floor" "$n")" "$floor"
printf '  %-36s %6s ns/packet  (%s s)\n' "reading the capture file (cat)" "$(ns_per "$read_only" "$n")" "$read_only"
echo "  pktlogC vs tcpdump: $(ratio "$theirs" "$ours")x the rate (goal >= 5)"
echo "  pktlogC vs floor:   $(ratio "$ours" "$floor")x the time (goal <= 3)"
echo "  lines: pktlogC $(wc -l <"$WORK/pktlogC.log"), pktlogA $(wc -l <"$WORK/pktlogA.log"), tcpdump $(wc -l <"$WORK/tcpdump.txt")"
rm -f "$cap" "$WORK/pktlogC.log" "$WORK/pktlogA.log" "$WORK/tcpdump.txt" "$WORK/floor.log"

if [ "${TEST_WORLD:-}" != 1 ]; then
  echo "live and promptness: skipped (run inside tests/world/enter)"
  exit 0
fi
address=192.168.77.1
ip addr replace "$address/32" dev lo
threads=${LIVE_THREADS:-8}
run_seconds=${LIVE_SECONDS:-2}
rates=${LIVE_RATES:-"100000 200000 300000 400000 500000 600000 700000 800000 900000 1000000"}
# wait_for FILE TEXT: until FILE holds TEXT (at most 10 s).
wait_for() {
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "timed out waiting for '$2' in $1" >&2
  return 1
}
# counter FILE WORDS: the number before WORDS in FILE's last line with them.
counter() { grep "$2" "$1" | tail -1 | sed 's/^[^0-9]*\([0-9]*\) .*/\1/'; }
# cpu PID: the process's CPU seconds so far (user and system).
cpu() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.3f", ($14 + $15) / hz}' "/proc/$1/stat"; }
# cpu_split PID: its user and system seconds so far, in that order, joined by a comma.
cpu_split() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.3f,%.3f", $14 / hz, $15 / hz}' "/proc/$1/stat"; }

# one_run TOOL RATE: prints "DROPPED CPU-SECONDS SENDER-RATE USER,SYSTEM" of one run.
one_run() {
  local tool=$1 rate=$2 pid ready out=$WORK/tool.out err=$WORK/tool.err
  rm -f "$WORK/live.log" "$WORK/live.txt" "$out" "$err"
  case $tool in
    pktlogC) "$PKTLOGC" -q lo "$WORK/live.log" >"$out" 2>"$err" & ;;
    pktlogA) "$PKTLOGA" -q lo "$WORK/live.log" >"$out" 2>"$err" & ;;
    pktacct) "$BIN/pktacct" -q -B 32768 --name live lo "$TEST_DB" >"$out" 2>"$err" & ;;
    tcpdump-w) tcpdump -i lo -B 32768 -w /dev/null >"$out" 2>"$err" & ;;
    tcpdump-text) tcpdump -i lo -B 32768 -nn -tttt -l >"$WORK/live.txt" 2>"$err" & ;;
  esac
  pid=$!
  case $tool in pktlog* | pktacct) wait_for "$out" 'Main!' ;; *) wait_for "$err" 'listening on' ;; esac
  local sent
  sent=$("$BIN/bench_udp_burst" "$address" "$((rate * run_seconds))" 32 "$rate" "$threads")
  # Until what the kernel holds has been read: the output (pktacct: its CPU
  # time) stops growing.
  local last=-1 now
  for _ in $(seq 50); do
    if [ "$tool" = pktacct ]; then now=$(cpu "$pid"); else
      now=$(stat -c %s "$WORK/live.log" "$WORK/live.txt" 2>/dev/null | paste -sd+ | bc || true)
    fi
    [ "$now" = "$last" ] && break
    last=$now
    sleep 0.2
  done
  local used split
  used=$(cpu "$pid")
  split=$(cpu_split "$pid")
  kill -INT "$pid"
  wait "$pid" || true
  local dropped
  dropped=$(counter "$err" 'dropped by kernel')
  # pktacct must have counted every datagram sent (the loopback's other
  # traffic adds to its count): fewer count as dropped.
  if [ "$tool" = pktacct ]; then
    local accounted
    accounted=$(sed -n 's/.* \([0-9]*\) accounted.*/\1/p' "$err")
    [ "${accounted:-0}" -ge "${sent%% *}" ] || dropped="${dropped}+uncounted"
  fi
  echo "$dropped $used ${sent#* } $split"
}

echo "live on lo, $threads senders, $run_seconds s a run, 32 MiB kernel buffers; 0 drops in 3 of 3 runs:"
for tool in ${LIVE_TOOLS:-pktlogC pktlogA tcpdump-w tcpdump-text}; do
  best=none best_cpu= reached=
  for rate in $rates; do
    clean=0 cpus=()
    for _ in 1 2 3; do
      read -r dropped used reached split < <(one_run "$tool" "$rate")
      [ "$dropped" = 0 ] || break
      clean=$((clean + 1))
      cpus+=("$used $split")
    done
    [ "$clean" = 3 ] || break
    best=$rate
    # The median run's CPU time, and its user and system parts.
    read -r best_cpu best_split < <(printf '%s\n' "${cpus[@]}" | sort -n | sed -n 2p)
  done
  if [ "$best" = none ]; then
    printf '  %-14s drops already at %s/s\n' "$tool" "${rates%% *}"
  else
    per_packet() { echo "$1 * 1000000 / ($best * $run_seconds)" | bc -l | awk '{printf "%.2f", $1}'; }
    printf '  %-14s %8s packets/s  %s us CPU per packet (user %s, system %s)  (senders reached %s/s at the last rate tried)\n' \
      "$tool" "$best" "$(per_packet "$best_cpu")" "$(per_packet "${best_split%,*}")" "$(per_packet "${best_split#*,}")" "$reached"
  fi
done

count=${PROMPT_PACKETS:-100}
idle=${PROMPT_IDLE_MS:-1000}
rounds=${PROMPT_ROUNDS:-3}
# prompt_round BINARY DELAYS: one round of lone datagrams to a fresh BINARY;
# prints its median and maximum, and appends its delays to DELAYS.
prompt_round() {
  local pid
  rm -f "$WORK/prompt.log"
  "$1" -q lo "$WORK/prompt.log" >"$WORK/prompt.out" 2>/dev/null &
  pid=$!
  wait_for "$WORK/prompt.out" 'Main!'
  "$BIN/bench_capture_prompt" "$WORK/prompt.log" "$address" "$count" "$idle" "$2"
  kill -INT "$pid"
  wait "$pid" || true
}
# prompt_summary DELAYS: the median, 99th percentile and maximum of all rounds' delays.
prompt_summary() {
  sort -n "$1" | awk '{d[NR] = $1} END {printf "median %d us, 99th percentile %d us, max %d us over %d lines", d[int((NR + 1) / 2)], d[int(NR * 0.99 + 0.5)], d[NR], NR}'
}
# With PKTLOGC_BEFORE (e.g. a build of an older revision), the same rounds
# for that binary in the same run, alternating with pktlogC's, so that both
# meet the same state of the machine.
tools=(pktlogC)
[ -z "${PKTLOGC_BEFORE:-}" ] || tools+=(before)
rm -f "$WORK"/prompt-*.delays
printf 'promptness, %s rounds of %s lone datagrams after %s ms of quiet each:\n' "$rounds" "$count" "$idle"
for round in $(seq "$rounds"); do
  order=("${tools[@]}")
  [ $((round % 2)) = 1 ] || order=($(printf '%s\n' "${tools[@]}" | tac))
  for tool in "${order[@]}"; do
    binary=$PKTLOGC
    [ "$tool" = pktlogC ] || binary=$PKTLOGC_BEFORE
    printf '  round %s  %-8s %s\n' "$round" "$tool" "$(prompt_round "$binary" "$WORK/prompt-$tool.delays")"
  done
done
for tool in "${tools[@]}"; do
  printf '  all      %-8s %s\n' "$tool" "$(prompt_summary "$WORK/prompt-$tool.delays")"
done
rm -f "$WORK"/prompt-*.delays "$WORK/prompt.log" "$WORK/prompt.out" "$WORK/live.log" "$WORK/live.txt" "$WORK/tool.out" "$WORK/tool.err"
