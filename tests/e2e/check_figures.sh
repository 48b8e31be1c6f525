#!/usr/bin/env bash
# Runs zuk on an example data set and checks it against the data set's rows
# of expected.txt beside it: one row for every number of classes the run
# fits, each solution converged or not as expected, the LOG LIKELIHOOD,
# G SQR, AIC and BIC lines of a converged one showing the expected figures
# to all printed digits, and as many solution blocks in the report and on
# the console as there are converged rows.
set -u
zuk=$1
data=$2
dir=$(dirname "$data")
file=$(basename "$data")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$data" "$scratch/"
awk -v f="$file" '$1 == f' "$dir/expected.txt" > "$scratch/expected"
cd "$scratch" || exit 2
fail=0
rows=$(wc -l < expected)
if [ "$rows" -eq 0 ]; then
  echo "$file: no expected figures in $dir/expected.txt"; exit 1
fi
"$zuk" "$file" > stdout.txt < /dev/null 2> stderr.txt
status=$?
if [ $status -ne 0 ]; then
  echo "$file: exit status $status"; cat stderr.txt; fail=1
fi
tr -d '\r' < ZUK2.OUT > report.txt
# Split the report into one section per solution, at each trace heading.
awk '/^ ITERATION    FUNCTION VALUE$/ { n++ } n { print > ("solution." n) }' report.txt
first=$(awk '/MINIMUM NUMBER OF LATENT CLASSES/ { print $NF }' report.txt)
last=$(awk '/MAXIMUM NUMBER OF LATENT CLASSES/ { print $NF }' report.txt)
sections=$(ls solution.* 2>/dev/null | wc -l)
if [ "$sections" -ne $((last - first + 1)) ] || [ "$sections" -ne "$rows" ]; then
  echo "$file: $sections solutions for classes $first to $last, $rows expected rows"; fail=1
fi
converged=$(awk '$4 == "converged"' expected | wc -l)
for output in report.txt stdout.txt; do
  blocks=$(grep -c '^ SOLUTION FOR ' "$output")
  if [ "$blocks" -ne "$converged" ]; then
    echo "$file: $blocks solution blocks in $output, $converged expected"; fail=1
  fi
done
while read -r name classes iterations outcome ll gsq aic bic; do
  section="solution.$((classes - first + 1))"
  if [ ! -f "$section" ]; then
    echo "$file, $classes classes: no solution section"; fail=1; continue
  fi
  if [ "$outcome" = not ]; then
    if ! grep -qx ' CONVERGENCE NOT ATTAINED' "$section"; then
      echo "$file, $classes classes: expected no convergence"; fail=1
    fi
    continue
  fi
  got=$(awk '/^ LOG LIKELIHOOD/ { l = $3 } /^ G SQR/ { g = $3 } /^ AIC/ { a = $2 }
             /^ BIC/ { b = $2 } END { print l, g, a, b }' "$section")
  if [ "$got" != "$ll $gsq $aic $bic" ]; then
    echo "$file, $classes classes: got $got, expected $ll $gsq $aic $bic"; fail=1
  fi
done < expected
[ $fail -eq 0 ] && echo "$file: every figure as expected"
exit $fail
