#!/bin/bash
# Rounds of bench_multi_device, one process per device count, with the
# process's threads sampled from 1.5 s to 4 s of each run through
# /proc/PID/task/*/schedstat: "cores" is their CPU time over the window,
# "runq" their run-queue delay over it (the mean number of threads that were
# ready to run and had no core: high when the machine is short of cores,
# low when the threads wait on each other).
#
#   bench/multi_device/runs.sh BENCH [ROUNDS]   (one line per run on stdout)
set -u
bin=$1
rounds=${2:-3}
snap() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{c += $1; w += $2} END {print c + 0, w + 0}'; }
out=$(mktemp)
for ((r = 1; r <= rounds; ++r)); do
  for spec in "1 1000000" "2 1000000" "4 1000000" "8 1000000" "16 1000000" "8 1560000"; do
    read -r n rate <<<"$spec"
    load=$(cut -d' ' -f1 /proc/loadavg)
    "$bin" --devices "$n" --rate "$rate" --seconds 5 >"$out" 2>&1 &
    pid=$!
    sleep 1.5
    a=$(snap $pid)
    sleep 2.5
    b=$(snap $pid)
    wait $pid
    q=$(echo "$a $b" | awk '{printf "cores %.2f runq %.2f", ($3 - $1) / 2.5e9, ($4 - $2) / 2.5e9}')
    echo "run $r rate $rate load $load $q | $(tail -1 "$out")"
  done
done
rm -f "$out"
