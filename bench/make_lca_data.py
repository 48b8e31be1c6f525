#!/usr/bin/env python3
"""Writes a seeded CSV of 0/1 answers drawn from a latent class model.

    make_lca_data.py OUT.csv [--rows 1000000] [--items 40] [--classes 6] [--seed 1]
                     [--categories C] [--covariates V]

The model: shares proportional to 6, 5, 4, 3, 2, 1 (for 6 classes; K, K-1, .., 1
in general), and P(item j = 1 | class k) drawn uniformly from [0.05, 0.95]
for every class and item.  The file has a header (q1..qJ) and no id column.
The model itself is written to OUT.csv.model (shares, then one line of
probabilities per class), so a fit can be compared with the truth.

With --categories C > 2 every item is answered 1..C: per class and item the
category probabilities are C uniform draws on [0.05, 1], normalised, and the
model file has one line per class of every item's C probabilities (items
separated by " | ").  Without it (or with C = 2) the file is the 0/1 data
above, drawn exactly as before.

With --covariates V > 0 (0/1 items only) each row also has covariates x1..xV
(standard normal numbers, written with 3 decimals) and its class is drawn
from a multinomial logit of them, class 1 the reference: for class k = 2..K
the intercept ln(share_k / share_1) and the coefficient 0.5 (k - 1) / (K - 1)
of x_v, with the sign alternating over v (x1 +, x2 -, ...).  The model file
then ends with one line per class k = 2..K of its intercept and
coefficients.
"""
import argparse
import random


def class_shares(K):
    """Shares proportional to K, K-1, .., 1."""
    weights = [K - k for k in range(K)]
    total = sum(weights)
    return [w / total for w in weights]


def write_rows(path, header, rows):
    """Writes the header line and the rows (strings), 10,000 lines at a time."""
    with open(path, "w") as f:
        f.write(header + "\n")
        lines = []
        for line in rows:
            lines.append(line)
            if len(lines) == 10000:
                f.write("\n".join(lines) + "\n")
                lines = []
        if lines:
            f.write("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--items", type=int, default=40)
    ap.add_argument("--classes", type=int, default=6)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--categories", type=int, default=2)
    ap.add_argument("--covariates", type=int, default=0)
    a = ap.parse_args()
    if a.categories > 2:
        return categorical(a)
    if a.covariates > 0:
        return with_covariates(a)
    rng = random.Random(a.seed)
    K, J = a.classes, a.items
    shares = class_shares(K)
    probs = [[0.05 + 0.9 * rng.random() for _ in range(J)] for _ in range(K)]
    cumulative = []
    c = 0.0
    for s in shares:
        c += s
        cumulative.append(c)

    def rows():
        rand = rng.random
        for _ in range(a.rows):
            u = rand()
            k = next((i for i, v in enumerate(cumulative) if u < v), K - 1)
            p = probs[k]
            yield ",".join("1" if rand() < pj else "0" for pj in p)

    write_rows(a.out, ",".join("q%d" % (j + 1) for j in range(J)), rows())
    with open(a.out + ".model", "w") as f:
        f.write(" ".join("%.6f" % s for s in shares) + "\n")
        for row in probs:
            f.write(" ".join("%.6f" % v for v in row) + "\n")

def with_covariates(a):
    import math
    rng = random.Random(a.seed)
    K, J, V = a.classes, a.items, a.covariates
    shares = class_shares(K)
    probs = [[0.05 + 0.9 * rng.random() for _ in range(J)] for _ in range(K)]
    coef = [[0.0] * (V + 1)]
    for k in range(1, K):
        slope = 0.5 * k / max(1, K - 1)
        coef.append([math.log(shares[k] / shares[0])] +
                    [slope if v % 2 == 0 else -slope for v in range(V)])

    def rows():
        rand, gauss = rng.random, rng.gauss
        for _ in range(a.rows):
            x = [gauss(0.0, 1.0) for _ in range(V)]
            eta = [b[0] + sum(bv * xv for bv, xv in zip(b[1:], x)) for b in coef]
            top = max(eta)
            e = [math.exp(v - top) for v in eta]
            u = rand() * sum(e)
            k, acc = K - 1, 0.0
            for i, v in enumerate(e):
                acc += v
                if u < acc:
                    k = i
                    break
            p = probs[k]
            yield ",".join(["1" if rand() < pj else "0" for pj in p] +
                           ["%.3f" % xv for xv in x])

    write_rows(a.out, ",".join(["q%d" % (j + 1) for j in range(J)] +
                               ["x%d" % (v + 1) for v in range(V)]), rows())
    with open(a.out + ".model", "w") as f:
        f.write(" ".join("%.6f" % s for s in shares) + "\n")
        for row in probs:
            f.write(" ".join("%.6f" % v for v in row) + "\n")
        for row in coef[1:]:
            f.write(" ".join("%.6f" % v for v in row) + "\n")

def categorical(a):
    rng = random.Random(a.seed)
    K, J, C = a.classes, a.items, a.categories
    shares = class_shares(K)
    probs = []
    for _ in range(K):
        row = []
        for _ in range(J):
            u = [0.05 + 0.95 * rng.random() for _ in range(C)]
            t = sum(u)
            row.append([v / t for v in u])
        probs.append(row)
    cumulative_shares = []
    c = 0.0
    for s in shares:
        c += s
        cumulative_shares.append(c)
    cumulative = []
    for row in probs:
        items = []
        for p in row:
            acc, cum = 0.0, []
            for v in p:
                acc += v
                cum.append(acc)
            items.append(cum)
        cumulative.append(items)
    labels = [str(c + 1) for c in range(C)]

    def rows():
        rand = rng.random
        for _ in range(a.rows):
            u = rand()
            k = next((i for i, v in enumerate(cumulative_shares) if u < v), K - 1)
            row = []
            for cum in cumulative[k]:
                v = rand()
                row.append(labels[next((i for i, x in enumerate(cum) if v < x), C - 1)])
            yield ",".join(row)

    write_rows(a.out, ",".join("q%d" % (j + 1) for j in range(J)), rows())
    with open(a.out + ".model", "w") as f:
        f.write(" ".join("%.6f" % s for s in shares) + "\n")
        for row in probs:
            f.write(" | ".join(" ".join("%.6f" % v for v in p) for p in row) + "\n")


if __name__ == "__main__":
    main()
