#!/usr/bin/env python3
"""Writes the end-to-end cases of the run sequence (tests/e2e/cases/run_*).

Each case is a small data file with the files, console output and exit status
a correct run leaves.  The expected outputs are built here from first
principles, not from zuk's own output: the report lines from their column
layouts, the messages from their rules, and every figure from the EM formulas
in the same operation order (Python floats are IEEE doubles, rounded after
each operation, and math.log and math.exp are the C library's), so a case can
only pass if zuk computes the same bits.

Run it from anywhere; it rewrites the run_* directories.
"""
import math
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


class Solution:
    """One solution as the reference EM iteration and its loop leave it."""


def fit(rows, nitems, nlc, crit, maxit):
    """The EM iterations of one solution from the fixed start, operation by
    operation as zuk's reference kernel and its convergence test do them."""
    n = len(rows)
    r = 1.0 / nlc
    mixpar = [0.0 + r for _ in range(nlc)]
    theta = [[(1.0 / (nlc + 1)) * (k + 1)] * nitems for k in range(nlc)]
    rn = 1.0 / n
    trace = []
    it = 1
    while True:
        # E-step: joint probabilities, both logarithms of every item.
        post = [[0.0] * n for _ in range(nlc)]
        for k in range(nlc):
            for i in range(n):
                p = 1.0
                for j in range(nitems):
                    t, y = theta[k][j], rows[i][j]
                    if 0.0 < t < 1.0:
                        a = math.log(t) * float(y)
                        b = math.log(1.0 - t) * float(1 - y)
                        p = math.exp(b + a) * p
                    else:
                        c = min(max(t, 0.0), 1.0)
                        p = (c if y == 1 else 1.0 - c) * p
                post[k][i] = p * mixpar[k]
        ll = 0.0
        pmarg = []
        for i in range(n):
            sm = 0.0
            for k in range(nlc):
                sm = sm + post[k][i]
            pmarg.append(sm)
            ll = (-math.inf if sm == 0.0 else math.log(sm)) + ll
        for k in range(nlc):
            for i in range(n):
                post[k][i] = post[k][i] / pmarg[i]
        mixnew = []
        for k in range(nlc):
            sm = 0.0
            for i in range(n):
                sm = sm + post[k][i]
            mixnew.append(rn * sm)
        thetanew = [[0.0] * nitems for _ in range(nlc)]
        for k in range(nlc):
            for j in range(nitems):
                sm = 0.0
                for i in range(n):
                    sm = float(rows[i][j]) * (rn * post[k][i]) + sm
                thetanew[k][j] = sm / mixnew[k]
        t_sum = 0.0
        diff = 0.0
        for k in range(nlc):
            for j in range(nitems):
                t_sum = abs(theta[k][j] - thetanew[k][j]) + t_sum
            diff = abs(mixpar[k] - mixnew[k]) + diff
        diff = t_sum + diff
        trace.append(diff)
        if diff < crit or math.isnan(diff) or it >= maxit:
            break
        it += 1
        mixpar = mixnew
        theta = thetanew
    s = Solution()
    s.nlc, s.trace, s.diff, s.iterations = nlc, trace, diff, it
    s.converged = diff < crit
    s.ll, s.post, s.mixnew, s.thetanew = ll, post, mixnew, thetanew
    return s


def statistics(s, rows, nitems):
    """NPAR, DF, AIC, G SQR and BIC of a converged solution."""
    n = len(rows)
    npar = s.nlc * nitems + s.nlc - 1
    m2ll = -(s.ll * 2.0)
    df = 2 ** nitems - npar - 1
    aic = float(2 * npar) + m2ll
    patterns = {}
    for row in rows:
        patterns[tuple(row)] = patterns.get(tuple(row), 0) + 1
    g = 0.0
    for pattern, count in patterns.items():  # in order of first appearance
        sm = 0.0
        for k in range(s.nlc):
            p = 1.0
            for j in range(nitems):
                t = s.thetanew[k][j]
                p = p * (t if pattern[j] == 1 else 1.0 - t)
            sm = sm + s.mixnew[k] * p
        e = float(n) * sm
        g = g + float(count) * math.log(float(count) / e)
    bic = math.log(float(n)) * float(npar) + m2ll
    return npar, df, aic, 2.0 * g, bic


def solution_block(s, rows, nitems):
    npar, df, aic, gsq, bic = statistics(s, rows, nitems)
    lines = ["-" * 50, "", f" SOLUTION FOR {s.nlc} LCS",
             " CONVERGENCE ATTAINED AT " + f_field(s.diff, 12, 10), " FINAL THETA VALUES:"]
    for k in range(s.nlc):
        lines.append(f"      LC #{k + 1} MIXTURE PARAMETER " + f_field(s.mixnew[k], 10, 8))
    lines.append(" FINAL CONDITIONAL PROBABILITIES:")
    for k in range(s.nlc):
        lines += ["", "", "     LC ITEM     CONDITIONAL P"]
        for j in range(nitems):
            lines.append("     " + i_field(k + 1, 2) + "  " + i_field(j + 1, 2) + " " * 8
                         + f_field(s.thetanew[k][j], 11, 8))
    ll_line = " LOG LIKELIHOOD " + f_field(s.ll, 18, 6)
    if df >= 0:
        ll_line += "  'DF' " + i_field(df, 10)
    lines += ["", ll_line, " G SQR " + f_field(gsq, 18, 6),
              " AIC " + f_field(aic, 18, 6) + " WITH " + i_field(npar, 5)
              + " INDEPENDENT PARAMETERS", " BIC " + f_field(bic, 18, 6)]
    return lines


def classify(s, n):
    """Each examinee's class of highest posterior, ties to the higher class."""
    memb = []
    for i in range(n):
        best, pbest = 1, s.post[0][i]
        for k in range(1, s.nlc):
            if s.post[k][i] >= pbest:
                best, pbest = k + 1, s.post[k][i]
        memb.append(best)
    return memb


def not_converged_warning(s, maxit):
    if math.isnan(s.diff):
        return (f"zuk: warning: the {s.nlc}-class solution stopped at iteration {s.iterations}:"
                " its function value DIFF is not a number (N is 0, or a class or an"
                " examinee's probability fell to 0), so it has no estimates\n")
    return (f"zuk: warning: the {s.nlc}-class solution did not converge: DIFF {s.diff:.11f}"
            f" after iteration {s.iterations}, the last that MAXIT = {maxit} allows; raise"
            " MAXIT, or run zuk fit on the data file (many random starts)\n")


def full_run(rows, nitems, nlcmin, nlcmax, crit, maxit, memsol, ifmt, first, records,
             n=None):
    """Report lines, console output, standard error and membership files of
    a run over `rows` whose records, written under IFMT, are `records` (the
    membership files' lines)."""
    n = len(rows) if n is None else n
    report = header(nitems, nlcmin, nlcmax, n, len(rows), crit, maxit, memsol, ifmt, first)
    stdout = CONSOLE_START
    stderr = ""
    members = {}
    for nlc in range(nlcmin, nlcmax + 1):
        s = fit(rows, nitems, nlc, crit, maxit)
        report += ["", " ITERATION    FUNCTION VALUE"]
        for it, diff in enumerate(s.trace, 1):
            report.append("      " + i_field(it, 4) + "    " + f_field(diff, 14, 11))
            stdout += i_field(it, 12) + "\n"
        if not s.converged:
            report.append(" CONVERGENCE NOT ATTAINED")
            stderr += not_converged_warning(s, maxit)
            continue
        block = solution_block(s, rows, nitems)
        report += block
        stdout += "".join(line + "\n" for line in block)
        if memsol == 1:
            memb = classify(s, len(rows))
            for k in range(1, nlc + 1):
                members[f"LC{k}.0UT"] = [records[i] for i in range(len(rows)) if memb[i] == k]
    return report, stdout, stderr, members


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


def write_case(name, data, report=None, stdout="", stderr="", status=0,
               args=None, stdin=None, absent=None, members=None, setup=None,
               keep=None, as_user=False):
    d = os.path.join(CASES, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    if data is not None:
        with open(os.path.join(d, "input.dat"), "wb") as f:
            f.write(data.encode())
    if report is not None:
        with open(os.path.join(d, "ZUK2.OUT"), "wb") as f:
            f.write("".join(line + "\r\n" for line in report).encode())
    for file, lines in (members or {}).items():
        with open(os.path.join(d, file), "wb") as f:
            f.write("".join(line + "\r\n" for line in lines).encode())
    with open(os.path.join(d, "stdout.txt"), "wb") as f:
        f.write(stdout.encode())
    with open(os.path.join(d, "stderr.txt"), "wb") as f:
        f.write(stderr.encode())
    if setup is not None:
        with open(os.path.join(d, "setup"), "w") as f:
            f.write(setup)
    if keep:
        with open(os.path.join(d, "keep"), "w") as f:
            f.write("".join(k + "\n" for k in keep))
    if as_user:
        open(os.path.join(d, "as_user"), "w").close()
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


def one_iteration_warning(diff):
    """Standard error of a one-class solution stopped after one iteration."""
    return (f"zuk: warning: the 1-class solution did not converge: DIFF {diff:.11f} after"
            " iteration 1, the last that MAXIT = 1 allows; raise MAXIT, or run zuk fit on"
            " the data file (many random starts)\n")


def one_iteration_case(name, head_lines, ifmt, rows, nitems, crit, first,
                       record_lines, stderr_before=""):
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
    write_case(name, data, report, CONSOLE_START + " " * 11 + "1\n",
               stderr_before + one_iteration_warning(diff))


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
    # The failure names the first response line; one more line names the
    # format's own line and what is wrong with it.
    write_case("run_format_unclosed",
               "1\n0 0 5 1 1 4 .0001 1 0\n(5I1                        )\n" + "\n".join(recs) + "\n",
               [line], fail_console,
               "kelvo: info (58): format syntax error at or near \r\n" + line + "\n"
               "zuk: the record format on line 3 of the data file is not complete by column 28,"
               " the last column of the format: a closing parenthesis is missing, or a count or"
               " text is cut off\n", 1)

    # Fewer records than N.
    line = " DATA FILE ERROR AT LINE 7 READING THE RESPONSES OF EXAMINEE 4: end-of-file during read"
    write_case("run_fewer_records", head + "\n".join(recs[:3]) + "\n", [line], fail_console,
               line + "\n", 1)
    # A last record without its line end is not a record, and standard error
    # says so.
    write_case("run_last_line_unterminated", head + "\n".join(recs), [line], fail_console,
               line + "\nzuk: line 7, the last line of the data file, has no line end, so it"
               " was not read; end it with a line end\n", 1)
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
    cancelled = " NO DATA FILE SPECIFIED, USER CANCELLED"
    write_case("run_missing_data_file", None, ["", cancelled],
               "", "kelvo: severe (29): file not found, unit 15, file @DIR@/nosuch.dat\r\n"
               + cancelled + "\n", 1, args=["nosuch.dat"], absent=["nosuch.dat"])
    # No argument: the name is asked for, again after a blank answer.
    prompt = "File name missing or blank - please enter file name\r\nUNIT 15? "
    diff = one_class_diff(ROWS5, 5)
    report = header(5, 1, 1, 4, 4, 0.0001, 1, 0, "(5I1)", [recs[0]]) + [
        "", " ITERATION    FUNCTION VALUE",
        "      " + i_field(1, 4) + "    " + f_field(diff, 14, 11),
        " CONVERGENCE NOT ATTAINED"]
    write_case("run_prompt_piped_name", head + "\n".join(recs) + "\n", report,
               prompt + prompt + CONSOLE_START + " " * 11 + "1\n", one_iteration_warning(diff),
               0, args=[], stdin="   \n  input.dat  \n")
    # An all-blank argument is taken and skipped; the prompt follows.
    write_case("run_blank_argument_then_prompt", head + "\n".join(recs) + "\n", report,
               prompt + CONSOLE_START + " " * 11 + "1\n", one_iteration_warning(diff), 0,
               args=["   "], stdin="input.dat\n")
    # End of input at the prompt.
    write_case("run_prompt_end_of_input", head, ["", cancelled], prompt, cancelled + "\n", 1,
               args=[], stdin="")
    # "-h" asks for the usage text; a data file of that name runs as ./-h.
    write_case("run_data_file_named_dash_h", None, report, CONSOLE_START + " " * 11 + "1\n",
               one_iteration_warning(diff), 0, args=["./-h"],
               setup="printf '" + head.replace("\n", "\\n") + "\\n".join(recs)
               + "\\n' > ./-h\n")

    more_cases(recs)


def full_case(name, params, ifmt, rows, record_lines, first, records=None, n=None,
              stderr_before="", **kw):
    """A whole run over `rows`; params = (NITEMS, NLCMIN, NLCMAX, CRIT, MAXIT,
    MEMSOL) as written on the parameter record (CRIT as text and value)."""
    nitems, nlcmin, nlcmax, (crit_text, crit), maxit, memsol = params
    n = len(rows) if n is None else n
    data = "\n".join(["1", f"0 0 {nitems} {nlcmin} {nlcmax} {n} {crit_text} {maxit} {memsol}",
                      ifmt] + record_lines) + "\n"
    report, stdout, stderr, members = full_run(
        rows, nitems, nlcmin, nlcmax, crit, maxit, memsol, ifmt, first,
        records if records is not None else record_lines, n)
    write_case(name, data, report, stdout, stderr_before + stderr, members=members, **kw)


def lcg_rows(count, nitems, seed):
    """Deterministic 0/1 rows from a linear congruential generator."""
    rows = []
    x = seed
    for _ in range(count):
        row = []
        for _ in range(nitems):
            x = (x * 1103515245 + 12345) % 2147483648
            row.append((x >> 16) & 1)
        rows.append(row)
    return rows


def more_cases(recs):
    # Lines after the N examinees' records are not read: standard error says
    # how many (blank ones do not count) and where they begin.
    data_lines = recs + ["11111", "", "00000", "  "]
    diff = one_class_diff(ROWS5, 5)
    report = header(5, 1, 1, 4, 4, 0.0001, 1, 0, "(5I1)", [recs[0]]) + [
        "", " ITERATION    FUNCTION VALUE",
        "      " + i_field(1, 4) + "    " + f_field(diff, 14, 11), " CONVERGENCE NOT ATTAINED"]
    write_case("run_records_beyond_n", "1\n0 0 5 1 1 4 .0001 1 0\n(5I1)\n"
               + "\n".join(data_lines) + "\n", report, CONSOLE_START + " " * 11 + "1\n",
               "zuk: warning: the data file goes on after the responses of the N = 4"
               " examinees: 2 lines were not read (first: line 8)\n" + one_iteration_warning(diff))

    # Formats reached from a data file: repeat counts of nested groups, and
    # reversion to a top-level group that holds a group of its own (8 items:
    # 5 on the first record, then the group "2(1X,2(I1))" again on a second).
    rows10 = [r + r[::-1] for r in ROWS5]
    one_iteration_case("run_format_group_repeats", ["1", "0 0 5 1 1 4 .0001 1 0"],
                       "(2(2(I1),1X),I1)", ROWS5, 5, 0.0001,
                       [digits(ROWS5[0][:2]) + " " + digits(ROWS5[0][2:4]) + " "
                        + str(ROWS5[0][4])],
                       [digits(r[:2]) + " " + digits(r[2:4]) + " " + str(r[4]) for r in ROWS5])

    def nested(r):
        return [f"{r[0]} {r[1]}{r[2]} {r[3]}{r[4]}", f" {r[5]}{r[6]} {r[7]}"]
    rows8 = [r[:8] for r in rows10]
    one_iteration_case("run_format_nested_reversion", ["1", "0 0 8 1 1 4 .0001 1 0"],
                       "(I1,2(1X,2(I1)))", rows8, 8, 0.0001, nested(rows8[0]),
                       [line for r in rows8 for line in nested(r)])
    # A literal in an input format passes over as many columns as it holds;
    # the run header's echo writes it.
    one_iteration_case("run_format_input_literal", ["1", "0 0 5 1 1 4 .0001 1 0"],
                       "('ID',5I1)", ROWS5, 5, 0.0001, ["ID" + recs[0]],
                       [f"{i:02d}" + rec for i, rec in enumerate(recs, 1)])
    # Null values in the parameter record keep the variable's value at the
    # start of the run, 0: here the second ignored integer and CRIT.
    one_iteration_case("run_params_null_values", ["1", "0,,5,1,1,4,,1,0"], "(5I1)", ROWS5, 5,
                       0.0, [recs[0]], recs)

    # One item, one class: DF = 2^1 - 1 - 1 = 0, shown as 0.
    items1 = [[1], [0], [1], [1], [0], [1]]
    full_case("run_df_zero", (1, 1, 1, (".0001", 0.0001), 10, 0), "(I1)", items1,
              [str(r[0]) for r in items1], ["1"])

    # Two classes from the fixed start (1/3 and 2/3 on both items): the
    # patterns 10 and 01 are exactly as likely in either class.  CRIT 10
    # stops at the first iteration, so the membership files classify by
    # that E-step, and the tie goes to the higher class.
    tie_rows = [[1, 0], [0, 1], [1, 1], [0, 0], [1, 0], [0, 0]]
    s = fit(tie_rows, 2, 2, 10.0, 5)
    assert s.converged and s.iterations == 1
    assert s.post[0][0] == s.post[1][0] and s.post[0][1] == s.post[1][1]
    tie_recs = [digits(r) for r in tie_rows]
    full_case("memb_class_ties", (2, 2, 2, ("10", 10.0), 5, 1), "(2I1)", tie_rows, tie_recs,
              [tie_recs[0]])

    # N at its capacity of 5000 examinees, with the membership file of all.
    big = lcg_rows(5000, 3, 2024)
    big_recs = [digits(r) for r in big]
    full_case("run_n_5000", (3, 1, 1, (".0001", 0.0001), 5, 1), "(3I1)", big, big_recs,
              [big_recs[0]])

    # Membership files of an earlier run are removed before the run reads its
    # responses; one that cannot be removed (a directory that does not let
    # an ordinary user change it) ends the run as a failed open does.
    head = "1\n0 0 5 1 1 4 .0001 1 1\n(5I1)\n"
    problem = " PROBLEM OPENING MEMBERSHIP FILES"
    write_case("memb_remove_failure", head + "\n".join(recs) + "\n", [problem], "",
               "kelvo: severe (9): permission to access file denied, unit 17, file"
               " @DIR@/LC3.0UT\r\n" + problem + "\n", 1,
               setup="printf 'old run\\r\\n' > LC3.0UT\n: > ZUK2.OUT\nchmod 666 ZUK2.OUT\n"
               "chmod 555 .\n", keep=["LC3.0UT"], as_user=True)
    # The data file itself is never removed, whatever its name.
    rows_memb = ROWS5
    report, stdout, stderr, members = full_run(rows_memb, 5, 1, 1, 0.0001, 10, 1, "(5I1)",
                                               [recs[0]], recs)
    write_case("memb_data_file_kept", head.replace(" 1 1\n(", " 10 1\n(") + "\n".join(recs)
               + "\n", report, stdout, stderr, args=["LC2.0UT"], members=members,
               setup="mv input.dat LC2.0UT\n", keep=["LC2.0UT"])


if __name__ == "__main__":
    main()
