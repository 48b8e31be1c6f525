#!/usr/bin/env bash
# zuk against poLCA on election (12 items of 4 categories, 1785 rows, 1292
# missing answers): classes 2, 3 and 4 with 20 starts each, tolerance
# 1e-10, at most 5000 iterations, no standard errors for poLCA.
#
#   bench/election_speed.sh [BUILD_DIR] [ROUNDS]
#
# Each round runs, one after the other:
#   whole  zuk fit (reading, the fits, diagnostics, standard errors,
#          results.json, posteriors files, summary, report with its plots)
#   fit    bench/fit_bench: the fits alone (FitClassCounts on the data read
#          once), in a process of its own
#   polca  poLCA alone, the same calls as the peer's timing file (one
#          poLCA(nclass = K, nrep = 20, tol = 1e-10, maxiter = 5000,
#          calc.se = FALSE, na.rm = FALSE) per K, set.seed(1 + K) outside
#          the timed call), only when R finds poLCA (set R_LIBS to the
#          library it was installed in)
# so that the three share the same minutes of a shared machine.  Every run
# prints its wall time, CPU time (user + system) and the load average read
# just before it; the end gives per program the median and range over the
# rounds and the ratios of the medians to poLCA's.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
rounds=${2:-5}
zuk=$build/zuk
fit_bench=$build/bench/fit_bench
for program in "$zuk" "$fit_bench"; do
  [ -x "$program" ] || { echo "missing $program (build with -DZUK_BENCH=ON)" >&2; exit 1; }
done
items=MORALG,CARESG,KNOWG,LEADG,DISHONG,INTELG,MORALB,CARESB,KNOWB,LEADB,DISHONB,INTELB

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/tests/analysis/peers/election.csv" "$scratch/"
cd "$scratch"

polca=0
if command -v Rscript > /dev/null &&
   Rscript -e 'suppressMessages(library(poLCA))' > /dev/null 2>&1; then
  polca=1
  cat > polca.R <<'EOF'
suppressMessages(library(poLCA))
items <- strsplit(commandArgs(TRUE)[1], ",", fixed = TRUE)[[1]]
d <- read.csv("election.csv", na.strings = c("NA", ""))
Y <- as.matrix(d[items]); storage.mode(Y) <- "integer"
for (j in seq_along(items)) Y[, j] <- match(Y[, j], sort(unique(Y[!is.na(Y[, j]), j])))
pd <- as.data.frame(Y); names(pd) <- items
f <- as.formula(paste0("cbind(", paste(items, collapse = ","), ")~1"))
wall <- 0; cpu <- 0; ll <- c()
for (K in 2:4) {
  set.seed(1 + K)
  tm <- system.time(fit <- poLCA(f, pd, nclass = K, nrep = 20, tol = 1e-10, maxiter = 5000,
                                calc.se = FALSE, na.rm = FALSE, verbose = FALSE))
  wall <- wall + tm[["elapsed"]]; cpu <- cpu + tm[["user.self"]] + tm[["sys.self"]]
  ll <- c(ll, sprintf("K=%d %.10f", K, fit$llik))
}
cat(sprintf("%.3f %.3f %s\n", wall, cpu, paste(ll, collapse = " ")))
EOF
else
  echo "poLCA not found by Rscript: timing zuk only" >&2
fi

load() { cut -d' ' -f1 /proc/loadavg; }
: > times.txt
for ((r = 1; r <= rounds; ++r)); do
  rm -rf out
  l=$(load)
  /usr/bin/time -o t.txt -f "%e %U %S %M" "$zuk" fit election.csv --id id --items "$items" \
    --classes 2-4 --starts 20 --tolerance 1e-10 --max-iterations 5000 --out out --quiet
  read -r wall user sys rss < t.txt
  cpu=$(echo "$user + $sys" | bc)
  echo "whole $wall $cpu $l" >> times.txt
  echo "round $r whole: wall $wall s, cpu $cpu s, peak RSS $((rss / 1024)) MiB, load $l"

  l=$(load)
  /usr/bin/time -o t.txt -f "%e %U %S" "$fit_bench" election.csv --id id --items "$items" \
    --classes 2-4 --starts 20 --tolerance 1e-10 --max-iterations 5000 > fit.txt
  line=$(grep '^patterns' fit.txt)
  fit_wall=$(echo "$line" | sed 's/.* fit \([0-9.]*\) s.*/\1/')
  read -r wall user sys < t.txt
  cpu=$(echo "$user + $sys" | bc)
  # The fit's own wall time (without reading the file) and the process's CPU.
  echo "fit $fit_wall $cpu $l" >> times.txt
  echo "round $r fit: wall $fit_wall s (process $wall s), cpu $cpu s, load $l;" \
    "$(grep -o 'K=[0-9] LL [-0-9.]*' fit.txt | tr '\n' ' ')"

  if [ $polca = 1 ]; then
    l=$(load)
    read -r wall cpu rest < <(Rscript polca.R "$items")
    echo "polca $wall $cpu $l" >> times.txt
    echo "round $r poLCA: wall $wall s, cpu $cpu s, load $l; $rest"
  fi
done

echo "summary over $rounds rounds (median, range; load average before the runs):"
awk '
  { n[$1]++; w[$1, n[$1]] = $2; c[$1, n[$1]] = $3;
    lo[$1] = (n[$1] == 1 || $4 < lo[$1]) ? $4 : lo[$1];
    hi[$1] = (n[$1] == 1 || $4 > hi[$1]) ? $4 : hi[$1] }
  function median(a, k, m,   i, j, t, v) {
    for (i = 1; i <= m; ++i) v[i] = a[k, i]
    for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    lowest = v[1]; highest = v[m]
    return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
  }
  END {
    for (p in n) {
      mw[p] = median(w, p, n[p]); wl = lowest; wh = highest
      mc[p] = median(c, p, n[p]); cl = lowest; ch = highest
      printf "%-6s wall %.3f s (%.3f to %.3f)  cpu %.3f s (%.3f to %.3f)  load %s to %s\n",
             p, mw[p], wl, wh, mc[p], cl, ch, lo[p], hi[p]
    }
    if ("polca" in n) {
      printf "poLCA / zuk, medians: whole run %.1fx wall, %.1fx cpu; fits alone %.1fx wall, %.1fx cpu\n",
             mw["polca"] / mw["whole"], mc["polca"] / mc["whole"],
             mw["polca"] / mw["fit"], mc["polca"] / mc["fit"]
    }
  }' times.txt
