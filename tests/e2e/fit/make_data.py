#!/usr/bin/env python3
"""Writes the data files of the zuk fit end-to-end tests into data/.

survey.csv: 240 respondents drawn from a 3-class model over six items, with
an id column, missing answers written as NA or as an empty cell (about 4%),
one respondent who answered nothing (left out by zuk fit) and one id that
needs quoting.

lsat7-patterns.csv: ../../../examples/lsat7.dat as a table of its distinct
response patterns with their counts (for --weight).

Run from this directory; the files are committed, the tests do not run this.
"""
import random
from collections import Counter

rng = random.Random(20240611)
shares = [0.5, 0.3, 0.2]
probs = [[0.9, 0.85, 0.8, 0.75, 0.7, 0.8],
         [0.2, 0.3, 0.25, 0.7, 0.8, 0.75],
         [0.1, 0.15, 0.2, 0.1, 0.2, 0.15]]
lines = ["id,q1,q2,q3,q4,q5,q6"]
for r in range(240):
    u = rng.random()
    k = 0 if u < shares[0] else (1 if u < shares[0] + shares[1] else 2)
    cells = []
    for j in range(6):
        answer = "1" if rng.random() < probs[k][j] else "0"
        if rng.random() < 0.04:
            answer = "NA" if rng.random() < 0.5 else ""
        cells.append(answer)
    if r == 36:
        cells = ["NA", "", "NA", "NA", "", "NA"]
    rid = '"Smith, J"' if r == 100 else "R%03d" % (r + 1)
    lines.append(",".join([rid] + cells))
with open("data/survey.csv", "w", newline="") as f:
    f.write("\n".join(lines) + "\n")

with open("../../../examples/lsat7.dat") as f:
    records = f.read().split("\n")[3:]
counts = Counter(r for r in records if r.strip())
with open("data/lsat7-patterns.csv", "w", newline="") as f:
    f.write("i1,i2,i3,i4,i5,count\n")
    for pattern in sorted(counts):
        f.write(",".join(pattern) + ",%d\n" % counts[pattern])

# covariates.csv: 105 respondents of two classes that items i1 and i2 tell
# apart exactly (class A answers 0 to both, class B 1), so that the best
# 2-class model puts them at 0 and 1, step 1's posteriors are 0 or 1 and a
# three-step regression is the plain logit of i1 on the covariates. x: a 0/1 covariate (5 rows of class A without it);
# g: a factor with levels a, b, c; g1: g with one row's level "rare";
# c: a constant; s: i1 itself (perfect separation); z: a numeric distal
# outcome (2 missing); v: a categorical one (yes/no).
rng = random.Random(20261214)
lines = ["id,i1,i2,i3,i4,i5,x,g,g1,c,s,z,v"]
rows = []
for r in range(105):
    b = r >= 65  # class B: 40 rows
    # x = 1 in 20 of class A's 60 rows with x, in 28 of class B's 40.
    if not b:
        x = "NA" if r >= 60 else ("1" if r < 20 else "0")
    else:
        x = "1" if r < 65 + 28 else "0"
    items = ["1" if b else "0"] * 2
    for p in ((0.8, 0.25), (0.7, 0.2), (0.75, 0.3)):
        items.append("1" if rng.random() < (p[0] if b else p[1]) else "0")
    g = rng.choice("abc" if not b else "aabcc")
    g1 = "rare" if r == 7 else g
    z = "%.2f" % (rng.gauss(5.0 if b else 3.0, 1.0 if b else 0.8))
    if r in (3, 90):
        z = ""
    v = "yes" if rng.random() < (0.7 if b else 0.3) else "no"
    lines.append(",".join(["P%03d" % (r + 1)] + items + [x, g, g1, "5", items[0], z, v]))
with open("data/covariates.csv", "w", newline="") as f:
    f.write("\n".join(lines) + "\n")
