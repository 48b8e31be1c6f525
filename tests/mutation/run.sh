#!/usr/bin/env bash
# Mutation test of the analysis mode: puts each fault listed in
# tests/mutation/mutations.txt, one at a time, into a copy of the sources
# (build-mut/tree, built in build-mut/tree/build), rebuilds zuk, the analysis
# unit tests and the fit end-to-end tests (and the report page's checks for a
# fault in the report's sources), and runs those tests with ctest.  A fault
# some test fails on is killed; one every test passes survived.  The copy's
# file is restored after each fault, also when the run is interrupted.
# Slow (a rebuild and a test run per fault), so not part of ctest.
#
#   tests/mutation/run.sh [NUMBER...]     # all faults, or the ones numbered
#
# Each line of the list is `FILE @@ TEXT @@ REPLACEMENT`: TEXT must occur
# exactly once in FILE.  Lines starting with # and blank lines are skipped;
# faults are numbered from 1 in the order of the list.  The outcome of each
# goes to standard output and build-mut/results.txt, the test output of each
# to build-mut/logs/N.log.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
list=$root/tests/mutation/mutations.txt
out=$root/build-mut
tree=$out/tree
build=$tree/build
mkdir -p "$out/logs" "$tree"

# The worktree's files (tracked and new) copied where they differ from the
# copy's: a file copied gets a new time, so the build compiles it again,
# and the others keep theirs, so the build keeps their objects.
git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do
  if ! cmp -s "$f" "$tree/$f"; then
    mkdir -p "$tree/$(dirname "$f")"
    cp "$f" "$tree/$f"
  fi
done

# ccache when it is installed, with paths taken relative to the folder that
# holds the worktrees (or the caller's CCACHE_BASEDIR), so that the copy
# shares objects with the worktrees' own builds.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
fi
targets=(zuk analysis_tests fit_e2e_tests)
report_targets=(render_report)
echo "building the unchanged copy"
cmake --build "$build" -j2 --target "${targets[@]}" "${report_targets[@]}" >"$out/logs/build.log" 2>&1 ||
  { echo "the unchanged copy does not build: $out/logs/build.log"; exit 1; }

# The analysis unit tests by their suites, the fit.* end-to-end tests, and
# the report page's checks.
suites=$("$build/tests/analysis_tests" --gtest_list_tests | grep -v '^ ' | sed 's/\.$//' | paste -sd'|')
tests="^(${suites})\\.|^fit\\."
report_tests="^e2e\\.report\\."

current=""
backup=$out/original
restore() {
  if [ -n "$current" ]; then
    cat "$backup" >"$tree/$current"  # a new time: the next build compiles it again
    current=""
  fi
}
trap restore EXIT
trap 'restore; exit 130' INT TERM

# Applies the fault: TEXT replaced by REPLACEMENT, TEXT found exactly once.
apply() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, text, replacement = sys.argv[1:4]
source = open(path).read()
n = source.count(text)
if n != 1:
    sys.exit(f"the text occurs {n} times in {path}")
open(path, "w").write(source.replace(text, replacement))
PY
}

wanted=" $* "
n=0
killed=0
survived=0
broken=0
: >"$out/results.txt"
while IFS= read -r line || [ -n "$line" ]; do
  [[ -z "${line// /}" || "$line" == \#* ]] && continue
  n=$((n + 1))
  [ $# -gt 0 ] && [[ "$wanted" != *" $n "* ]] && continue
  file=$(sed 's/ @@ .*//' <<<"$line")
  text=$(sed 's/^[^@]* @@ \(.*\) @@ .*$/\1/' <<<"$line")
  replacement=$(sed 's/^.* @@ //' <<<"$line")
  log=$out/logs/$n.log
  cp -p "$tree/$file" "$backup"
  current=$file
  if ! apply "$tree/$file" "$text" "$replacement" >"$log" 2>&1; then
    outcome="not applied"
    broken=$((broken + 1))
  else
    extra=()
    regex=$tests
    case "$file" in
      analysis/report/*.cpp | analysis/output/report_text.cpp)
        extra=("${report_targets[@]}")
        regex="$tests|$report_tests" ;;
    esac
    if ! cmake --build "$build" -j2 --target "${targets[@]}" "${extra[@]}" >>"$log" 2>&1; then
      outcome="does not compile"
      broken=$((broken + 1))
    elif ctest --test-dir "$build" -R "$regex" -j2 --timeout 120 --stop-on-failure \
           --output-on-failure >>"$log" 2>&1; then
      outcome="SURVIVED"
      survived=$((survived + 1))
    else
      outcome="killed"
      killed=$((killed + 1))
    fi
  fi
  restore
  printf '%3d %-16s %s: %s -> %s\n' "$n" "$outcome" "$file" "$text" "$replacement" |
    tee -a "$out/results.txt"
done <"$list"

total=$((killed + survived))
if [ "$total" -gt 0 ]; then
  echo "killed $killed of $total ($((100 * killed / total))%), survived $survived," \
       "not applied or not compiling $broken" | tee -a "$out/results.txt"
fi
[ "$broken" -eq 0 ]
