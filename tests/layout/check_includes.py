#!/usr/bin/env python3
"""The includes between the stages of the analysis library.

The library's folders are the stages of its pipeline, in the order the data
flow through them.  A file may include the headers of its own stage and of
earlier stages, never a later stage's, and never the headers in another
stage's internal/ folder.  The stages up to output are the core library,
which a binding for another language links alone: none of its files
includes a header of the command line's library (CLI11, <CLI/...>).  This
script reads every #include of analysis/, prints the drawing of the
includes between stages (one line per pair: which stage includes which,
and how many times), and exits 1 naming every include that breaks the
order or the core's rule.

    check_includes.py [ROOT]      ROOT: the repository (default: ../..)
"""
import os
import re
import sys

STAGES = ["common", "data", "model", "engine", "inference", "structural",
          "pipeline", "output", "report", "command"]
CORE = STAGES[:STAGES.index("output") + 1]
INCLUDE = re.compile(r'^\s*#\s*include\s+"analysis/([^"/]+)/([^"]+)"', re.M)
COMMAND_LINE = re.compile(r'^\s*#\s*include\s+[<"](CLI/[^>"]*)[>"]', re.M)


def main(root):
    lib = os.path.join(root, "analysis")
    edges = {}
    faults = []
    found = set(d for d in os.listdir(lib)
                if os.path.isdir(os.path.join(lib, d)))
    for stray in sorted(found - set(STAGES)):
        faults.append(f"analysis/{stray}/: a folder that is no stage")
    for stage in STAGES:
        for dirpath, _, files in os.walk(os.path.join(lib, stage)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                if stage in CORE:
                    for m in COMMAND_LINE.finditer(text):
                        line = text.count("\n", 0, m.start()) + 1
                        faults.append(f"{rel}:{line}: the core stage {stage} includes "
                                      f"the command line's {m.group(1)}")
                for m in INCLUDE.finditer(text):
                    target, header = m.group(1), m.group(2)
                    line = text.count("\n", 0, m.start()) + 1
                    where = f"{rel}:{line}"
                    if target not in STAGES:
                        faults.append(f"{where}: includes analysis/{target}/, no stage")
                        continue
                    if target != stage:
                        edges[(stage, target)] = edges.get((stage, target), 0) + 1
                    if STAGES.index(target) > STAGES.index(stage):
                        faults.append(f"{where}: {stage} includes the later "
                                      f"stage {target} (analysis/{target}/{header})")
                    if header.startswith("internal/") and target != stage:
                        faults.append(f"{where}: includes {target}'s own header "
                                      f"analysis/{target}/{header}")
    print("includes between the stages (from -> to: count):")
    for (a, b), n in sorted(edges.items(),
                            key=lambda e: (STAGES.index(e[0][0]), STAGES.index(e[0][1]))):
        print(f"  {a:9} -> {b:9} {n}")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..")))
