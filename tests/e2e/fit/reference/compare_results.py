"""Compares a run's results.json with the kept one: every key of the kept
file must be in the new one with the same value (numbers as the same
double, arrays element by element, objects key by key with the kept keys
in the same order); keys the new file adds are listed and allowed.

usage: compare_results.py KEPT NEW LABEL   (exit status 1 on a difference)
"""
import json
import re
import sys


def compare(kept, new, path, differences, added):
    if isinstance(kept, dict):
        if not isinstance(new, dict):
            differences.append(f"{path}: an object became {json.dumps(new)[:60]}")
            return
        missing = [k for k in kept if k not in new]
        for k in missing:
            differences.append(f"{path}.{k}: missing")
        common_new = [k for k in new if k in kept]
        if [k for k in kept if k in new] != common_new:
            differences.append(f"{path}: the kept keys come in another order")
        for k in new:
            if k not in kept:
                added.append(f"{path}.{k}")
        for k in kept:
            if k in new:
                compare(kept[k], new[k], f"{path}.{k}", differences, added)
    elif isinstance(kept, list):
        if not isinstance(new, list) or len(new) != len(kept):
            differences.append(f"{path}: {json.dumps(kept)[:60]} became {json.dumps(new)[:60]}")
            return
        for i, (a, b) in enumerate(zip(kept, new)):
            compare(a, b, f"{path}[{i}]", differences, added)
    elif type(kept) is not type(new) or kept != new:
        differences.append(f"{path}: {json.dumps(kept)} became {json.dumps(new)}")


def main():
    kept_path, new_path, label = sys.argv[1:4]
    with open(kept_path) as f:
        kept = json.load(f)
    with open(new_path) as f:
        new = json.load(f)
    differences, added = [], []
    compare(kept, new, "", differences, added)
    # A key added in every model is listed once.
    shown = []
    for a in added:
        general = re.sub(r"\[\d+\]", "[]", a)
        if general not in shown:
            shown.append(general)
    for a in shown:
        print(f"{label}: results.json adds {a}")
    for d in differences[:20]:
        print(f"{label}: results.json differs from the kept file at {d}")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
