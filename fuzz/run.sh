#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ and runs each for SECONDS (default
# 20) from its seed corpus in fuzz/corpus/<target>.  New inputs go to a
# scratch corpus; the seeds in the repository are not changed.  Fails on a
# crash, a sanitizer report, a hang (-timeout=1) or a run over 512 MB.
#   fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fmt list datafile fit_input)

CXX=${ZUK_FUZZ_CXX:-clang++} cmake -S fuzz -B build-fuzz >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]/%/_fuzz}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
passed=0
failed=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  echo "fuzzing $t for ${seconds}s"
  if ! "build-fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=512 \
       -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/$t-" \
       "$work/$t" "$root/fuzz/corpus/$t" > "$work/$t.log" 2>&1; then
    echo "fuzz target $t failed:"
    grep -E -A30 "ERROR|runtime error|ALARM|out-of-memory" "$work/$t.log" | head -60
    for a in "$work/$t"-*; do
      [ -e "$a" ] && { echo "input ($a):"; od -c "$a" | head -20; }
    done
    status=1
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+ +DONE" "$work/$t.log" || true
done
echo "fuzz: $passed passed, $failed failed"
exit $status
