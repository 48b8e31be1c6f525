#!/usr/bin/env bash
# Runs zuk on a real data set and checks, for every number of classes, that
# the solution converges or not as expected and that its LOG LIKELIHOOD,
# G SQR, AIC and BIC lines show the expected figures to all printed digits.
set -u
zuk=$1
data=$2
dir=$(dirname "$data")
file=$(basename "$data")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$data" "$scratch/"
cd "$scratch" || exit 2
"$zuk" "$file" > stdout.txt < /dev/null 2> stderr.txt
status=$?
fail=0
if [ $status -ne 0 ]; then
  echo "$file: exit status $status"; cat stderr.txt; fail=1
fi
tr -d '\r' < ZUK2.OUT > report.txt
# Split the report into one section per solution, at each trace heading.
awk '/^ ITERATION    FUNCTION VALUE$/ { n++ } n { print > ("solution." n) }' report.txt
first=$(awk '/MINIMUM NUMBER OF LATENT CLASSES/ { print $NF }' report.txt)
while read -r name classes outcome ll gsq aic bic; do
  case "$name" in "#"*|"") continue ;; esac
  [ "$name" = "$file" ] || continue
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
done < "$dir/expected.txt"
[ $fail -eq 0 ] && echo "$file: every figure as expected"
exit $fail
