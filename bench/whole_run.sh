#!/usr/bin/env bash
# Whole-run benchmark: zuk on bench/big5000x50.dat (5000 examinees, 50 items,
# 1 to 5 classes, CRIT 0 and MAXIT 200, so every number of classes runs 200
# iterations), with the fast kernel (zuk), the reference kernel
# (bench/zuk_reference) and, where built, the classic run built for AVX2
# machines (bench/zuk_avx2).
#
#   cmake -S . -B build-bench -DZUK_BENCH=ON -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-bench -j2
#   bench/whole_run.sh [BUILD_DIR] [REFERENCE_RUNS]
#
# Every program runs in a scratch directory.  First the script checks that
# all of them leave the same files (report ZUK2.OUT, membership files
# LC1.0UT .. LC5.0UT) and the same console output, byte for byte, on runs
# whose solutions converge and are printed: the big set with CRIT 1E-10 and
# MEMSOL 1 (every number of classes converges), and every data set in
# examples/ with MEMSOL 1; then on the timed run itself, where no solution
# converges and the trace lines are what is compared.  Then it measures peak
# memory (/usr/bin/time), wall time (hyperfine when installed, else
# /usr/bin/time, median of the runs), and the fast run with its console
# output sent to /dev/null, to a pipe and to a terminal (a pseudo-terminal
# made by script(1)).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
reference_runs=${2:-3}
fast_runs=20

fast=$build/zuk
reference=$build/bench/zuk_reference
avx2=$build/bench/zuk_avx2
for program in "$fast" "$reference"; do
  [ -x "$program" ] || { echo "missing $program (build with -DZUK_BENCH=ON)" >&2; exit 1; }
done
programs=(fast "$fast" reference "$reference")
[ -x "$avx2" ] && programs+=(avx2 "$avx2")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/bench/big5000x50.dat" "$scratch/"
cd "$scratch"

# Runs every program on data file $2 in directories $1/<program> and checks
# that they leave the same files and console output; prints what was
# compared.  $3: the least number of solutions the report must print.
same_output() {
  local set=$1 data=$2 least=$3 i name
  mkdir "$set"
  for ((i = 0; i < ${#programs[@]}; i += 2)); do
    name=${programs[i]}
    mkdir "$set/$name"
    (cd "$set/$name" && "${programs[i + 1]}" "$data" > console.txt)
    if [ "$name" != fast ]; then
      diff -r "$set/fast" "$set/$name" > /dev/null || {
        echo "$set: $name differs from fast" >&2
        diff -rq "$set/fast" "$set/$name" >&2
        exit 1
      }
    fi
  done
  local solutions members=0 file
  solutions=$(grep -c "LOG LIKELIHOOD" "$set/fast/ZUK2.OUT" || true)
  for file in "$set"/fast/LC?.0UT; do [ -e "$file" ] && members=$((members + 1)); done
  if [ "$solutions" -lt "$least" ]; then
    echo "$set: $solutions solutions printed, expected at least $least" >&2
    exit 1
  fi
  echo "$set: $solutions solutions printed, $members membership files, ZUK2.OUT $(wc -c < "$set/fast/ZUK2.OUT") bytes, console $(wc -c < "$set/fast/console.txt") bytes: identical"
}

echo "== same output: $(for ((i = 0; i < ${#programs[@]}; i += 2)); do printf '%s ' "${programs[i]}"; done)"
# Parameter record: two ignored values, NITEMS, NLCMIN, NLCMAX, N, CRIT,
# MAXIT, MEMSOL.
sed '2s/.*/0 0 50 1 5 5000 1E-10 5000 1/' big5000x50.dat > big-converged.dat
same_output big-converged "$scratch/big-converged.dat" 5
examples=("$root"/examples/*.dat)
[ -e "${examples[0]}" ] || { echo "no data sets in $root/examples" >&2; exit 1; }
for data in "${examples[@]}"; do
  set=$(basename "$data" .dat)
  awk 'NR == 2 { $9 = 1 } { print }' "$data" > "$set.dat"
  same_output "$set" "$scratch/$set.dat" 1
done
same_output timed "$scratch/big5000x50.dat" 0

echo "== peak memory (maximum resident set size)"
for ((i = 0; i < ${#programs[@]}; i += 2)); do
  /usr/bin/time -f "${programs[i]}: %M KiB, %e s" "${programs[i + 1]}" big5000x50.dat > /dev/null
done

echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== wall time"
if command -v hyperfine > /dev/null; then
  commands=(-n fast "$fast big5000x50.dat")
  [ -x "$avx2" ] && commands+=(-n avx2 "$avx2 big5000x50.dat")
  hyperfine -N --warmup 2 --runs "$fast_runs" --export-json fast.json \
    "${commands[@]}" 2>&1 | grep -v '^ *$' || true
  hyperfine -N --runs "$reference_runs" --export-json reference.json \
    -n reference "$reference big5000x50.dat" 2>&1 | grep -v '^ *$' || true
  if command -v python3 > /dev/null; then
    python3 - fast.json reference.json <<'PY'
import json, sys
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        print(f"{r['command']}: median {r['median'] * 1e3:.1f} ms, "
              f"min {r['min'] * 1e3:.1f} ms, {len(r['times'])} runs")
PY
  fi
else
  # Wall time and CPU time (user + system) of each run; on a loaded machine
  # the CPU time is the steadier figure.
  median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  for ((i = 0; i < ${#programs[@]}; i += 2)); do
    runs=$fast_runs
    [ "${programs[i]}" = reference ] && runs=$reference_runs
    for ((r = 0; r < runs; ++r)); do
      /usr/bin/time -f "%e %U %S" "${programs[i + 1]}" big5000x50.dat 2>&1 > /dev/null
    done > "times-${programs[i]}.txt"
    echo "${programs[i]}: $runs runs, median wall time $(cut -d' ' -f1 "times-${programs[i]}.txt" | median) s," \
         "median CPU time $(awk '{ print $2 + $3 }' "times-${programs[i]}.txt" | median) s"
  done
fi

echo "== console output to /dev/null, a pipe, a terminal (fast kernel)"
if command -v hyperfine > /dev/null; then
  hyperfine --warmup 2 --runs "$fast_runs" \
    -n /dev/null "$fast big5000x50.dat > /dev/null" \
    -n pipe "$fast big5000x50.dat | cat > /dev/null" \
    -n terminal "script -qec '$fast big5000x50.dat' /dev/null > /dev/null" \
    -n "terminal, no program" "script -qec 'true' /dev/null > /dev/null" 2>&1 | grep -v '^ *$' || true
else
  for sink in "> /dev/null" "| cat > /dev/null"; do
    /usr/bin/time -f "$sink: %e s" bash -c "$fast big5000x50.dat $sink"
  done
  /usr/bin/time -f "terminal: %e s" script -qec "$fast big5000x50.dat" /dev/null > /dev/null
fi
