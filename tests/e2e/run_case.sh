#!/usr/bin/env bash
# Runs zuk on one end-to-end case in a scratch directory and compares what it
# leaves with the case's expected files, byte for byte.
#
# A case directory holds:
#   input.dat      the data file (copied into the scratch directory)
#   exit_status    the expected exit status
#   ZUK2.OUT, LC1.0UT .. LC5.0UT
#                  expected output files; an output file the case does not
#                  list must not exist after the run
#   stdout.txt     expected standard output (optional: empty when absent)
#   stderr.txt     expected standard error (optional: empty when absent)
#   args           command-line arguments, one per line (default: input.dat)
#   stdin          standard input (default: empty)
#   setup          a bash script run in the scratch directory before zuk
#   absent         names of files that must not exist after the run
#   as_user        (empty) run zuk as an ordinary user: root writes to any
#                  file, so a read-only file only stops an ordinary user
set -u
zuk=$(realpath "$1")
case_dir=$(cd "$2" && pwd)
name=$(basename "$case_dir")
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

[ -f "$case_dir/input.dat" ] && cp "$case_dir/input.dat" "$scratch/"
chmod u+w "$scratch"/* 2>/dev/null
args=(input.dat)
if [ -f "$case_dir/args" ]; then
  mapfile -t args < "$case_dir/args"
fi
stdin=/dev/null
[ -f "$case_dir/stdin" ] && stdin="$case_dir/stdin"

cd "$scratch" || exit 2
run=()
if [ -f "$case_dir/as_user" ] && [ "$(id -u)" -eq 0 ]; then
  run=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$scratch"
  if ! "${run[@]}" test -x "$zuk" 2>/dev/null; then
    echo "$name: skipped: cannot run $zuk as an ordinary user here"
    exit 77
  fi
fi
# The setup runs last, so that it may also change the scratch directory's
# own permissions.
if [ -f "$case_dir/setup" ]; then
  bash "$case_dir/setup" || { echo "$name: setup failed"; exit 1; }
fi
"${run[@]}" "$zuk" "${args[@]}" < "$stdin" > "$scratch/.stdout" 2> "$scratch/.stderr"
status=$?

fail=0
expected_status=$(tr -d ' \r\n' < "$case_dir/exit_status")
if [ "$status" != "$expected_status" ]; then
  echo "$name: exit status $status, expected $expected_status"
  fail=1
fi
compare() {  # expected actual label
  if ! cmp -s "$1" "$2"; then
    echo "$name: $3 differs from the expected file"
    diff <(cat -A "$1") <(cat -A "$2") | head -n 20
    fail=1
  fi
}
for f in ZUK2.OUT LC1.0UT LC2.0UT LC3.0UT LC4.0UT LC5.0UT; do
  if [ -f "$case_dir/$f" ]; then
    if [ -f "$scratch/$f" ]; then
      compare "$case_dir/$f" "$scratch/$f" "$f"
    else
      echo "$name: $f was not written"
      fail=1
    fi
  elif [ -e "$scratch/$f" ] && ! grep -qx "$f" "$case_dir/keep" 2>/dev/null; then
    echo "$name: $f exists but the case expects none"
    fail=1
  fi
done
if [ -f "$case_dir/stdout.txt" ]; then
  compare "$case_dir/stdout.txt" "$scratch/.stdout" "standard output"
else
  compare /dev/null "$scratch/.stdout" "standard output"
fi
# The scratch directory's path stands as @DIR@ in expected messages.
if [ -f "$case_dir/stderr.txt" ]; then
  sed "s|@DIR@|$scratch|g" "$case_dir/stderr.txt" > "$scratch/.stderr.expected"
else
  : > "$scratch/.stderr.expected"
fi
compare "$scratch/.stderr.expected" "$scratch/.stderr" "standard error"
if [ -f "$case_dir/absent" ]; then
  while read -r f; do
    [ -n "$f" ] && [ -e "$scratch/$f" ] && { echo "$name: $f exists"; fail=1; }
  done < "$case_dir/absent"
fi
[ $fail -eq 0 ] && echo "$name: ok"
exit $fail
