#!/usr/bin/env bash
# The figures of `zuk fit` on the shipped data sets, kept as files: results.json
# and posteriors-K.csv of every run listed in runs.txt beside this script.
#
#   reference.sh check ZUK   runs each listed command in a scratch directory and
#                            compares every file with the kept one: posteriors
#                            byte for byte; results.json key by key, every kept
#                            key with its value unchanged (same JSON value, the
#                            order of keys included), keys added since the kept
#                            file was made listed apart and allowed
#   reference.sh make ZUK    writes the kept files anew from ZUK's runs
#
# The kept files change only with a change that means to change the figures;
# say why in its commit.  Each run is given its data file by its bare name
# and a fixed number of threads, so results.json's `command` and `settings`
# are the same wherever the test runs.
set -euo pipefail
mode=$1
zuk=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../../../examples" && pwd)
scratch=$(mktemp -d /tmp/zuk_fit_reference_XXXXXX)
trap 'rm -rf "$scratch"' EXIT

status=0
while read -r name file args; do
  [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
  cp "$examples/$file" "$scratch/$file"
  # shellcheck disable=SC2086
  (cd "$scratch" && "$zuk" fit "$file" $args --threads 2 --quiet --out "$name") || {
    echo "run $name: zuk fit exited with status $?"; status=1; continue; }
  kept="$here/$name"
  if [ "$mode" = make ]; then
    mkdir -p "$kept"
    rm -f "$kept"/results.json "$kept"/posteriors-*.csv
    cp "$scratch/$name"/results.json "$scratch/$name"/posteriors-*.csv "$kept/"
    continue
  fi
  for f in "$kept"/*; do
    if [ "$(basename "$f")" = results.json ]; then
      python3 "$here/compare_results.py" "$f" "$scratch/$name/results.json" "run $name" || status=1
      continue
    fi
    if ! cmp -s "$f" "$scratch/$name/$(basename "$f")"; then
      echo "run $name: $(basename "$f") differs from the kept file:"
      diff "$f" "$scratch/$name/$(basename "$f")" | head -n 20 || true
      status=1
    fi
  done
  for f in "$scratch/$name"/results.json "$scratch/$name"/posteriors-*.csv; do
    [ -e "$kept/$(basename "$f")" ] || { echo "run $name: $(basename "$f") is new"; status=1; }
  done
done < "$here/runs.txt"
exit $status
