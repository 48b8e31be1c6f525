#!/usr/bin/env python3
"""Writes the end-to-end cases of the run sequence (tests/e2e/cases/run_*).

Each case is a small data file with the files, console output and exit status
a correct run leaves.  The expected outputs are built here from first
principles, not from zuk's own output: the report lines from their column
layouts, and the one-class iteration's function value from the EM formulas in
the same operation order (Python floats are IEEE doubles, rounded after each
operation), so a case can only pass if zuk computes the same bits.

Run it from anywhere; it rewrites the run_* directories.
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases")
CREDIT1 = " ZUK: LATENT CLASS ANALYSIS OF DICHOTOMOUS ITEM RESPONSES BY THE EM ALGORITHM"
CREDIT2 = " MAXIMUM LIKELIHOOD FITS FOR EVERY NUMBER OF CLASSES FROM NLCMIN TO NLCMAX"


def f_field(value, w, d):
    """Fw.d of a value whose integer part is not empty or that is >= 0."""
    text = f"{value:.{d}f}"
    if text.startswith("0.") and len(text) > w:
        text = text[1:]
    return text.rjust(w) if len(text) <= w else "*" * w


def i_field(value, w):
    text = str(value)
    return text.rjust(w) if len(text) <= w else "*" * w


def one_class_diff(rows, nitems):
    """DIFF of the first iteration of a one-class solution."""
    n = len(rows)
    rn = 1.0 / n
    # With one class every posterior is exactly 1.
    s = 0.0
    for _ in rows:
        s = s + 1.0
    mixnew = rn * s
    t = 0.0
    for j in range(nitems):
        acc = 0.0
        for row in rows:
            acc = float(row[j]) * (rn * 1.0) + acc
        thetanew = acc / mixnew
        t = abs(0.5 - thetanew) + t
    diff = abs(1.0 - mixnew) + 0.0
    return t + diff


def header(nitems, nlcmin, nlcmax, n, nread, crit, maxit, memsol, ifmt, first):
    ifmt28 = ifmt[:28].ljust(28)
    return [
        " PROGRAM: ZUK, VERSION=2.0",
        CREDIT1,
        CREDIT2,
        " NUMBER OF ITEMS " + i_field(nitems, 3),
        " MINIMUM NUMBER OF LATENT CLASSES FOR SOLUTION  " + i_field(nlcmin, 3),
        " MAXIMUM NUMBER OF LATENT CLASSES FOR SOLUTION  " + i_field(nlcmax, 3),
        " NUMBER OF EXAMINEES " + i_field(n, 6),
        " NUMBER OF EXAMINEES READ " + i_field(nread, 6),
        " CONVERGENCE CRITERION " + f_field(crit, 8, 6),
        " MAXIMUM NUMBER OF ITERATIONS " + i_field(maxit, 5),
        " MEMBERSHIP FILES REQUESTED: " + i_field(memsol, 1),
        " INPUT FORMAT " + ifmt28,
        "",
        " FIRST OBSERVATION READ:",
    ] + first


def write_case(name, data, report=None, stdout="", stderr=None, status=0,
               args=None, stdin=None, absent=None):
    d = os.path.join(CASES, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    if data is not None:
        with open(os.path.join(d, "input.dat"), "wb") as f:
            f.write(data.encode())
    if report is not None:
        with open(os.path.join(d, "ZUK2.OUT"), "wb") as f:
            f.write("".join(line + "\r\n" for line in report).encode())
    with open(os.path.join(d, "stdout.txt"), "wb") as f:
        f.write(stdout.encode())
    if stderr is not None:
        with open(os.path.join(d, "stderr.txt"), "wb") as f:
            f.write(stderr.encode())
    with open(os.path.join(d, "exit_status"), "w") as f:
        f.write(f"{status}\n")
    if args is not None:
        with open(os.path.join(d, "args"), "w") as f:
            f.write("".join(a + "\n" for a in args))
    if stdin is not None:
        with open(os.path.join(d, "stdin"), "wb") as f:
            f.write(stdin.encode())
    if absent:
        with open(os.path.join(d, "absent"), "w") as f:
            f.write("".join(a + "\n" for a in absent))


CONSOLE_START = " READING DATA\n ESTIMATION\n     ITERATION\n"


def one_iteration_case(name, head_lines, ifmt, rows, nitems, crit, first,
                       record_lines, crit_text=None):
    """A one-class run stopped after one iteration (MAXIT 1)."""
    n = len(rows)
    data = "\n".join(head_lines + [ifmt] + record_lines) + "\n"
    diff = one_class_diff(rows, nitems)
    report = header(nitems, 1, 1, n, n, crit, 1, 0, ifmt, first) + [
        "",
        " ITERATION    FUNCTION VALUE",
        "      " + i_field(1, 4) + "    " + f_field(diff, 14, 11),
        " CONVERGENCE NOT ATTAINED",
    ]
    write_case(name, data, report, CONSOLE_START + " " * 11 + "1\n")


ROWS5 = [[1, 0, 1, 1, 0], [0, 0, 1, 0, 0], [1, 1, 1, 1, 1], [0, 1, 0, 0, 1]]


def digits(row):
    return "".join(str(v) for v in row)


def main():
    recs = [digits(r) for r in ROWS5]

    # Parameter record variations.
    one_iteration_case("run_params_one_line", ["1", "0 0 5 1 1 4 .0001 1 0"],
                       "(5I1)", ROWS5, 5, 0.0001, [recs[0]], recs)
    one_iteration_case("run_params_spread_commas", ["1", "0,0,", " 5 , 1,1", "4", "1E-4  1,0"],
                       "(5I1)", ROWS5, 5, 0.0001, [recs[0]], recs)
    one_iteration_case("run_params_crit_d_line1_179", ["1 7 9", "0 0 5 1 1 4 1D-4 1 0   trailing words"],
                       "(5I1)", ROWS5, 5, 0.0001, [recs[0]], recs)
    one_iteration_case("run_params_real_for_integer", ["1", "0 0 5.0 1 1 4.9 1.0D-04 1 0"],
                       "(5I1)", ROWS5, 5, 0.0001, [recs[0]], recs)

    # CR LF line ends read the same records as LF.
    src = os.path.join(CASES, "run_params_one_line")
    dst = os.path.join(CASES, "run_crlf_line_ends")
    shutil.rmtree(dst, ignore_errors=True)
    shutil.copytree(src, dst)
    with open(os.path.join(dst, "input.dat"), "rb") as f:
        data = f.read()
    with open(os.path.join(dst, "input.dat"), "wb") as f:
        f.write(data.replace(b"\n", b"\r\n"))

    # Seven examinees: 1/7 is not exact, so the function value shows the
    # rounding of every step.
    rows7 = ROWS5 + [[1, 1, 0, 1, 1], [0, 0, 0, 1, 1], [1, 0, 1, 1, 1]]
    recs7 = [digits(r) for r in rows7]
    one_iteration_case("run_params_seven_examinees", ["1", "0 0 5 1 1 7 .0001 1 0"],
                       "(5I1)", rows7, 5, 0.0001, [recs7[0]], recs7)

    # Format lines.
    one_iteration_case("run_format_blanks_and_text", ["1", "0 0 5 1 1 4 .0001 1 0"],
                       "  (5X,5I1)   responses follow", ROWS5, 5, 0.0001,
                       ["     " + recs[0]], ["ID001" + r for r in recs])
    # Longer than 28 columns: the rest of the line is not part of the format.
    one_iteration_case("run_format_longer_than_28", ["1", "0 0 5 1 1 4 .0001 1 0"],
                       "(5I1)                  12345678901234567890", ROWS5, 5, 0.0001,
                       [recs[0]], recs)
    rows10 = [r + r[::-1] for r in ROWS5]
    one_iteration_case("run_format_reversion", ["1", "0 0 10 1 1 4 .0001 1 0"],
                       "(5I1)", rows10, 10, 0.0001,
                       [digits(rows10[0][:5]), digits(rows10[0][5:])],
                       [line for r in rows10 for line in (digits(r[:5]), digits(r[5:]))])
    one_iteration_case("run_format_group", ["1", "0 0 10 1 1 4 .0001 1 0"],
                       "(2(5I1,1X))", rows10, 10, 0.0001,
                       [digits(rows10[0][:5]) + " " + digits(rows10[0][5:])],
                       [digits(r[:5]) + " " + digits(r[5:]) for r in rows10])
    rows2 = [[1, 0], [0, 0], [1, 1]]
    one_iteration_case("run_format_slash", ["1", "0 0 2 1 1 3 .0001 1 0"],
                       "(I1/I1)", rows2, 2, 0.0001, ["1", "0"],
                       [str(v) for r in rows2 for v in r])

    head = "1\n0 0 5 1 1 4 .0001 1 0\n(5I1)\n"
    fail_console = " READING DATA\n"

    def d2(line):
        return ["" if False else line], line + "\n"

    # A format that does not close within its 28 columns.
    line = " DATA FILE ERROR AT LINE 4 READING THE RESPONSES OF EXAMINEE 1: syntax error in format"
    write_case("run_format_unclosed",
               "1\n0 0 5 1 1 4 .0001 1 0\n(5I1                        )\n" + "\n".join(recs) + "\n",
               [line], fail_console,
               "kelvo: info (58): format syntax error at or near \r\n" + line + "\n", 1)

    # Fewer records than N.
    line = " DATA FILE ERROR AT LINE 7 READING THE RESPONSES OF EXAMINEE 4: end-of-file during read"
    write_case("run_fewer_records", head + "\n".join(recs[:3]) + "\n", [line], fail_console,
               line + "\n", 1)
    # A last record without its line end is not a record.
    write_case("run_last_line_unterminated", head + "\n".join(recs), [line], fail_console,
               line + "\n", 1)
    # A letter in a response field.
    line = " DATA FILE ERROR AT LINE 5 READING THE RESPONSES OF EXAMINEE 2: input conversion error"
    write_case("run_nonnumeric_response",
               head + recs[0] + "\n00a00\n" + "\n".join(recs[2:]) + "\n", [line],
               fail_console, line + "\n", 1)
    # A response of 2.
    line = " RESPONSE OF EXAMINEE 3 TO ITEM 4 IS 2; ONLY 0 AND 1 ARE ALLOWED"
    write_case("run_response_two",
               head + "\n".join(recs[:2]) + "\n11121\n" + recs[3] + "\n", [line],
               fail_console, line + "\n", 1)
    # An empty data file: line 1 meets end of file.
    line = " DATA FILE ERROR AT LINE 1 READING LINE 1: end-of-file during read"
    write_case("run_empty_file", "", [line], "", line + "\n", 1)
    # A parameter that is not a number.
    line = " DATA FILE ERROR AT LINE 2 READING THE PARAMETER RECORD: list-directed I/O syntax error"
    write_case("run_parameter_not_number", "1\n0 0 five 1 1 4 .0001 1 0\n(5I1)\n", [line], "",
               line + "\n", 1)
    # Too few parameters.
    line = " DATA FILE ERROR AT LINE 3 READING THE PARAMETER RECORD: end-of-file during read"
    write_case("run_parameters_missing", "1\n0 0 5 1 1\n", [line], "", line + "\n", 1)
    # The data file ends where the format line should be: fatal end of file.
    write_case("run_format_line_missing", "1\n0 0 5 1 1 4 .0001 1 0\n", [], "",
               "kelvo: severe (24): end-of-file during read, unit 15, file @DIR@/input.dat\r\n",
               24)

    # The data file cannot be opened: nothing is created in its place.
    write_case("run_missing_data_file", None, ["", " NO DATA FILE SPECIFIED, USER CANCELLED"],
               "", "kelvo: severe (29): file not found, unit 15, file @DIR@/nosuch.dat\r\n", 1,
               args=["nosuch.dat"], absent=["nosuch.dat"])
    # No argument: the name is asked for, again after a blank answer.
    prompt = "File name missing or blank - please enter file name\r\nUNIT 15? "
    diff = one_class_diff(ROWS5, 5)
    report = header(5, 1, 1, 4, 4, 0.0001, 1, 0, "(5I1)", [recs[0]]) + [
        "", " ITERATION    FUNCTION VALUE",
        "      " + i_field(1, 4) + "    " + f_field(diff, 14, 11),
        " CONVERGENCE NOT ATTAINED"]
    write_case("run_prompt_piped_name", head + "\n".join(recs) + "\n", report,
               prompt + prompt + CONSOLE_START + " " * 11 + "1\n", "", 0,
               args=[], stdin="   \n  input.dat  \n")
    # An all-blank argument is taken and skipped; the prompt follows.
    write_case("run_blank_argument_then_prompt", head + "\n".join(recs) + "\n", report,
               prompt + CONSOLE_START + " " * 11 + "1\n", "", 0,
               args=["   "], stdin="input.dat\n")
    # End of input at the prompt.
    write_case("run_prompt_end_of_input", head, ["", " NO DATA FILE SPECIFIED, USER CANCELLED"],
               prompt, "", 1, args=[], stdin="")


if __name__ == "__main__":
    main()
