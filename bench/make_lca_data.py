#!/usr/bin/env python3
"""Writes a seeded CSV of 0/1 answers drawn from a latent class model.

    make_lca_data.py OUT.csv [--rows 1000000] [--items 40] [--classes 6] [--seed 1]
                     [--categories C]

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
"""
import argparse
import random


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--items", type=int, default=40)
    ap.add_argument("--classes", type=int, default=6)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--categories", type=int, default=2)
    a = ap.parse_args()
    if a.categories > 2:
        return categorical(a)
    rng = random.Random(a.seed)
    K, J = a.classes, a.items
    weights = [K - k for k in range(K)]
    total = sum(weights)
    shares = [w / total for w in weights]
    probs = [[0.05 + 0.9 * rng.random() for _ in range(J)] for _ in range(K)]
    cumulative = []
    c = 0.0
    for s in shares:
        c += s
        cumulative.append(c)
    with open(a.out, "w") as f:
        f.write(",".join("q%d" % (j + 1) for j in range(J)) + "\n")
        rand = rng.random
        lines = []
        for _ in range(a.rows):
            u = rand()
            k = next((i for i, v in enumerate(cumulative) if u < v), K - 1)
            p = probs[k]
            lines.append(",".join("1" if rand() < pj else "0" for pj in p))
            if len(lines) == 10000:
                f.write("\n".join(lines) + "\n")
                lines = []
        if lines:
            f.write("\n".join(lines) + "\n")
    with open(a.out + ".model", "w") as f:
        f.write(" ".join("%.6f" % s for s in shares) + "\n")
        for row in probs:
            f.write(" ".join("%.6f" % v for v in row) + "\n")


def categorical(a):
    rng = random.Random(a.seed)
    K, J, C = a.classes, a.items, a.categories
    weights = [K - k for k in range(K)]
    total = sum(weights)
    shares = [w / total for w in weights]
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
    with open(a.out, "w") as f:
        f.write(",".join("q%d" % (j + 1) for j in range(J)) + "\n")
        rand = rng.random
        lines = []
        for _ in range(a.rows):
            u = rand()
            k = next((i for i, v in enumerate(cumulative_shares) if u < v), K - 1)
            row = []
            for cum in cumulative[k]:
                v = rand()
                row.append(labels[next((i for i, x in enumerate(cum) if v < x), C - 1)])
            lines.append(",".join(row))
            if len(lines) == 10000:
                f.write("\n".join(lines) + "\n")
                lines = []
        if lines:
            f.write("\n".join(lines) + "\n")
    with open(a.out + ".model", "w") as f:
        f.write(" ".join("%.6f" % s for s in shares) + "\n")
        for row in probs:
            f.write(" | ".join(" ".join("%.6f" % v for v in p) for p in row) + "\n")


if __name__ == "__main__":
    main()
