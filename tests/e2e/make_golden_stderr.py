#!/usr/bin/env python3
"""Writes the expected standard error of the golden cases
(tests/e2e/cases/golden_*/stderr.txt).

The golden cases' report files and console output are reference runs; what
zuk adds on standard error follows from them and from the data file by the
rules of its messages, never from zuk's own output:
- a run ended by the parameter checks has every line of its report there;
- each solution that ends with " CONVERGENCE NOT ATTAINED" gets one warning
  with its number of classes, its last trace line's iteration and DIFF (the
  trace's F14.11 digits), and MAXIT from the run header; a DIFF of NaN gets
  the warning of a function value that is not a number;
- the data warnings count, over the response records as the case's format
  lays them out (columns of each item, record by record), the records that
  end before a field does, the fields inside a record that hold only blanks,
  and the non-blank lines after the last examinee's records.

Run it from anywhere; it rewrites stderr.txt of every golden_* case.
"""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases")


def i1(columns):
    return [(c, 1) for c in columns]


# Where each item of an examinee lies: one list of (first column, width) per
# record, as the format reads them.  Cases ended before the responses are
# read have none.
LAYOUTS = {
    "golden_carcinoma_memsol": (4, [i1(range(1, 8))]),
    "golden_case_4242_0": (4, [i1(range(1, 11))]),                  # (10z1)
    "golden_case_4242_2": (4, [i1(list(range(1, 10)) + list(range(12, 21))
                                  + list(range(23, 31)))]),         # (3(9I1,2X)), 26 items
    "golden_case_4242_11": (5, [i1(range(1, 5)), i1(range(1, 6)),
                                i1(range(1, 3))]),                  # (4I1,/,5I1), 11 items
    "golden_case_4242_16": (4, [[(1 + 3 * k, 3) for k in range(27)]]),  # (27I3)
    "golden_case_4242_19": (4, [i1(range(6, 13))]),                 # (5X,7I1)
    "golden_case_4242_26": (4, [i1([1, 2, 3, 4, 6, 7])]),           # (2(4i1,1x)), 6 items
    "golden_case_4242_28": (5, [i1(range(1, 8)), i1(range(1, 4)),
                                i1(range(1, 3))]),                  # (7I1/3I1), 12 items
    "golden_case_4242_29": (5, [i1([1] + list(range(3, 20)))]),     # (i1,1x,4(7i1)), 18 items
    "golden_items34": (4, [i1(range(1, 35))]),
    "golden_lsat7": (4, [i1(range(1, 6))]),
    "golden_n0": (4, []),
    "golden_values": (4, [i1(range(1, 5))]),
}


def data_warnings(name, n):
    first_line, layout = LAYOUTS[name]
    with open(os.path.join(CASES, name, "input.dat"), "rb") as f:
        lines = f.read().split(b"\n")
    tail = lines.pop()  # text after the last line end is not a line
    lines = [l[:-1] if l.endswith(b"\r") else l for l in lines]
    line = first_line
    short = blank = 0
    first_short = first_blank = None
    for examinee in range(1, n + 1 if layout else 1):
        item = 0
        for fields in layout:
            record = lines[line - 1]
            ends_early = False
            for column, width in fields:
                item += 1
                if column - 1 + width > len(record):
                    ends_early = True
                elif record[column - 1:column - 1 + width].strip(b" ") == b"":
                    blank += 1
                    first_blank = first_blank or (examinee, item, line)
            if ends_early:
                short += 1
                first_short = first_short or (examinee, line)
            line += 1
    rest = [k + 1 for k in range(line - 1, len(lines)) if lines[k].strip(b" \t")]
    if tail.strip(b" \t\r"):
        rest.append(len(lines) + 1)
    out = ""
    if short:
        out += (f"zuk: warning: {short} response record{' is' if short == 1 else 's are'}"
                f" shorter than the format (first: examinee {first_short[0]}, line"
                f" {first_short[1]}); the missing columns were read as blanks, a field of"
                " blanks as 0\n")
    if blank:
        out += (f"zuk: warning: {blank} response field{' is' if blank == 1 else 's are'}"
                f" blank and read as 0 (first: examinee {first_blank[0]}, item"
                f" {first_blank[1]}, line {first_blank[2]})\n")
    if rest:
        out += (f"zuk: warning: the data file goes on after the responses of the N = {n}"
                f" examinees: {len(rest)} line{' was' if len(rest) == 1 else 's were'} not read"
                f" (first: line {rest[0]})\n")
    return out


def expected_stderr(name):
    with open(os.path.join(CASES, name, "ZUK2.OUT"), "rb") as f:
        report = f.read().decode("latin-1").split("\r\n")[:-1]
    if not report[0].startswith(" PROGRAM: ZUK"):
        # Ended by the parameter checks: every line of the report ends it.
        return "".join(line + "\n" for line in report)
    value = {}
    for key, label in (("n", " NUMBER OF EXAMINEES "), ("nlcmin", " MINIMUM NUMBER OF"),
                       ("maxit", " MAXIMUM NUMBER OF ITERATIONS")):
        value[key] = int(next(l for l in report if l.startswith(label)).split()[-1])
    out = data_warnings(name, value["n"])
    nlc = value["nlcmin"] - 1
    last = None
    for line in report:
        if line == " ITERATION    FUNCTION VALUE":
            nlc += 1
        elif re.fullmatch(r" {6}[ \d]{4} {4}.{14}", line):
            last = (int(line[6:10]), line[14:].strip())
        elif line == " CONVERGENCE NOT ATTAINED":
            iteration, diff = last
            if diff == "NaN":
                out += (f"zuk: warning: the {nlc}-class solution stopped at iteration"
                        f" {iteration}: its function value DIFF is not a number (N is 0, or a"
                        " class or an examinee's probability fell to 0), so it has no"
                        " estimates\n")
            else:
                out += (f"zuk: warning: the {nlc}-class solution did not converge: DIFF {diff}"
                        f" after iteration {iteration}, the last that MAXIT ="
                        f" {value['maxit']} allows; raise MAXIT, or run zuk fit on the data"
                        " file (many random starts)\n")
    return out


def main():
    for name in sorted(os.listdir(CASES)):
        if name.startswith("golden_"):
            with open(os.path.join(CASES, name, "stderr.txt"), "w") as f:
                f.write(expected_stderr(name))


if __name__ == "__main__":
    main()
