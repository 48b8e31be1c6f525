#!/usr/bin/env python3
"""Writes the end-to-end table of malformed and hostile data files
(tests/e2e/cases/bad_*).

Every row is a data file (or a setup script that makes one) with the report
file, console output, standard error and exit status a correct run leaves.
The expected texts are built here from the rules of the data file and of the
messages, never from zuk's own output: a failed read names what was being
read, the data file's line where the read failed and the file layer's reason;
a rejected parameter gives its check's line; a response other than 0 or 1 is
named with examinee, item and value; every line that ends a run is on
standard error too, after the file layer's own line, and followed by the
real cause where the failure's line does not show it (a format line, a last
line without its line end).  The few rows that are valid runs are
one-class solutions stopped after one iteration, whose function value is
computed from the EM formulas in the same operation order (see make_cases.py).

Most rows start from a report file left by an earlier run (setup): whatever
the run ends with, the old report must be gone.

Run it from anywhere; it rewrites the bad_* directories.
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_cases as mc  # noqa: E402

CASES = mc.CASES
STALE = "printf ' PROGRAM: ZUK, VERSION=2.0\\r\\n AN EARLIER RUN\\r\\n' > ZUK2.OUT\n"
READING = " READING DATA\n"
ROWS = mc.ROWS5
RECS = [mc.digits(r) for r in ROWS]
HEAD = "1\n0 0 5 1 1 4 .0001 1 0\n(5I1)\n"
GOOD = HEAD + "\n".join(RECS) + "\n"

count = 0


def case(name, data, report, stdout="", stderr="", status=1, setup=STALE,
         args=None, keep=None):
    """One row; `data` is bytes or text, or None when setup makes the file."""
    global count
    count += 1
    d = os.path.join(CASES, "bad_" + name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    if data is not None:
        with open(os.path.join(d, "input.dat"), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
    if report is not None:
        with open(os.path.join(d, "ZUK2.OUT"), "wb") as f:
            f.write("".join(line + "\r\n" for line in report).encode("latin-1"))
    with open(os.path.join(d, "stdout.txt"), "wb") as f:
        f.write(stdout.encode("latin-1"))
    with open(os.path.join(d, "stderr.txt"), "wb") as f:
        f.write(stderr.encode("latin-1"))
    with open(os.path.join(d, "exit_status"), "w") as f:
        f.write(f"{status}\n")
    if setup:
        with open(os.path.join(d, "setup"), "w") as f:
            f.write(setup)
    if args is not None:
        with open(os.path.join(d, "args"), "w") as f:
            f.write("".join(a + "\n" for a in args))
    if keep:
        with open(os.path.join(d, "keep"), "w") as f:
            f.write("".join(k + "\n" for k in keep))


def near(ifmt, offset):
    """The rest of the 28-column format from the offending character."""
    return ifmt.ljust(28)[offset:]


def read_failure(name, data, line, what, reason, stdout="", info=None, cause=""):
    """A read of the data file that fails: one line, report and stderr, and
    on stderr the real cause when there is more to say."""
    text = f" DATA FILE ERROR AT LINE {line} READING {what}: {reason}"
    err = text + "\n" + (cause and "zuk: " + cause + "\n")
    if info is not None:
        err = f"kelvo: info (58): format syntax error at or near {info}\r\n" + err
    case(name, data, [text], stdout, err)


def responses_failure(name, data, line, examinee, reason, info=None, cause=""):
    read_failure(name, data, line, f"THE RESPONSES OF EXAMINEE {examinee}", reason,
                 READING, info, cause)


def format_cause(what):
    return "the record format on line 3 of the data file " + what


def no_line_end(line):
    return (f"line {line}, the last line of the data file, has no line end, so it was not"
            " read; end it with a line end")


def short_records(count, examinee, line):
    return (f"zuk: warning: {count} response records are shorter than the format (first:"
            f" examinee {examinee}, line {line}); the missing columns were read as blanks,"
            " a field of blanks as 0\n")


def rejected(name, data, lines, stdout=""):
    """Parameter checks that fail: their lines in the report and on stderr."""
    case(name, data, lines, stdout, "".join(line + "\n" for line in lines))


def bad_response(name, data, examinee, item, value):
    text = f" RESPONSE OF EXAMINEE {examinee} TO ITEM {item} IS {value}; ONLY 0 AND 1 ARE ALLOWED"
    case(name, data, [text], READING, text + "\n")


def not_converged(diff, maxit=1):
    return (f"zuk: warning: the 1-class solution did not converge: DIFF {diff:.11f} after"
            f" iteration 1, the last that MAXIT = {maxit} allows; raise MAXIT, or run zuk fit"
            " on the data file (many random starts)\n")


def valid(name, data, rows, ifmt, first, crit=0.0001, maxit=1, n=None, setup=STALE,
          warnings=""):
    """A one-class run that stops after its one iteration, not converged;
    `warnings` come first on stderr."""
    nitems = len(rows[0])
    n = len(rows) if n is None else n
    diff = mc.one_class_diff(rows, nitems)
    assert not diff < crit
    report = mc.header(nitems, 1, 1, n, len(rows), crit, maxit, 0, ifmt, first) + [
        "",
        " ITERATION    FUNCTION VALUE",
        "      " + mc.i_field(1, 4) + "    " + mc.f_field(diff, 14, 11),
        " CONVERGENCE NOT ATTAINED",
    ]
    case(name, data, report, mc.CONSOLE_START + " " * 11 + "1\n",
         warnings + not_converged(diff, maxit), 0, setup)


def main():
    for old in os.listdir(CASES):
        if old.startswith("bad_"):
            shutil.rmtree(os.path.join(CASES, old))

    eof, syntax, conv = "end-of-file during read", "list-directed I/O syntax error", \
        "input conversion error"

    # --- Line 1.
    read_failure("empty_file", "", 1, "LINE 1", eof)
    read_failure("only_blank_lines", "\n  \n\t\n", 4, "LINE 1", eof)
    read_failure("binary_garbage", b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe\n", 1,
                 "LINE 1", syntax)
    read_failure("utf8_byte_order_mark", b"\xef\xbb\xbf1\n" + GOOD[2:].encode(), 1,
                 "LINE 1", syntax)
    read_failure("line1_without_line_end", "1", 1, "LINE 1", eof, cause=no_line_end(1))
    read_failure("line1_beyond_32_bits", "2147483648\n", 1, "LINE 1", conv)
    # CR alone does not end a line: the file has no record at all.
    read_failure("cr_only_line_ends", GOOD.replace("\n", "\r"), 1, "LINE 1", eof,
                 cause="the data file's lines end with CR alone, which does not end a line;"
                 " lines end with LF or CR LF")
    read_failure("nul_byte_in_line1", b"1\x00\n" + GOOD[2:].encode(), 1, "LINE 1", syntax)
    line1 = " LINE 1 SHOULD HAVE ONLY A 1; IT CONTAINED A "
    # Line 1 is not 1: the parameters are not read, so NLCMIN is still 0.
    rejected("line1_negative", "-3\n0 0 5 1 1 4 .0001 1 0\n(5I1)\n",
             [" # OF LCS IN SOLUTION IS LESS THAN 1", line1 + "*"], line1 + "*\n")
    rejected("line1_zero", "0\n", [" # OF LCS IN SOLUTION IS LESS THAN 1", line1 + "0"],
             line1 + "0\n")

    # --- The parameter record.
    read_failure("only_line1", "1\n", 2, "THE PARAMETER RECORD", eof)
    read_failure("parameters_without_line_end", "1\n0 0 5 1 1 4 .0001 1 0", 2,
                 "THE PARAMETER RECORD", eof, cause=no_line_end(2))
    read_failure("parameters_missing", "1\n0 0 5 1 1 4\n\n", 4, "THE PARAMETER RECORD", eof)
    read_failure("parameter_letters", "1\n0 0 5 1 1 4 .0001 x 0\n(5I1)\n", 2,
                 "THE PARAMETER RECORD", syntax)
    read_failure("crit_not_a_number", "1\n0 0 5 1 1 4 abc 1 0\n(5I1)\n", 2,
                 "THE PARAMETER RECORD", syntax)
    read_failure("crit_nan_text", "1\n0 0 5 1 1 4 NaN 1 0\n(5I1)\n", 2,
                 "THE PARAMETER RECORD", syntax)
    read_failure("crit_overflows_double", "1\n0 0 5 1 1 4 1E999 1 0\n(5I1)\n", 2,
                 "THE PARAMETER RECORD", conv)
    read_failure("n_beyond_32_bits", "1\n0 0 5 1 1 4294967296 .0001 1 0\n(5I1)\n", 2,
                 "THE PARAMETER RECORD", conv)
    read_failure("ignored_value_beyond_32_bits",
                 "1\n99999999999 0 5 1 1 4 .0001 1 0\n(5I1)\n", 2,
                 "THE PARAMETER RECORD", conv)
    read_failure("parameters_in_binary", b"1\n\x01\x02\x03\x04\n", 2,
                 "THE PARAMETER RECORD", syntax)
    rejected("parameters_out_of_range", "1\n0 0 51 0 6 5001 .0001 1 2\n(5I1)\n", [
        " N EXCEEDS MAX NUMBER OF EXAMINEES (MAXN=5000)",
        " NITEMS EXCEEDS MAXITM (MAXITM=  50)",
        " # OF LCS IN SOLUTION IS LESS THAN 1",
        " # OF LCS IN SOLUTION EXCEEDS MAXLC (MAXLC=   5)",
        " MEMBERSHIP FILES REQUESTED FOR INVALID SOLUTION,2",
    ])
    rejected("huge_n", "1\n0 0 5 1 1 2147483647 .0001 1 0\n(5I1)\n",
             [" N EXCEEDS MAX NUMBER OF EXAMINEES (MAXN=5000)"])
    rejected("nlcmax_below_nlcmin", "1\n0 0 5 3 2 4 .0001 1 0\n(5I1)\n",
             [" NLCMAX=2 IS LESS THAN NLCMIN=3"])
    rejected("memsol_negative", "1\n0 0 5 1 1 4 .0001 1 -1\n(5I1)\n",
             [" MEMBERSHIP FILES REQUESTED FOR INVALID SOLUTION,*"])
    rejected("nlc_extremes", "1\n0 0 5 -2147483648 2147483647 4 .0001 1 0\n(5I1)\n", [
        " # OF LCS IN SOLUTION IS LESS THAN 1",
        " # OF LCS IN SOLUTION EXCEEDS MAXLC (MAXLC=   5)",
    ])

    # --- The format line.
    case("format_line_missing", "1\n0 0 5 1 1 4 .0001 1 0\n", [], "",
         "kelvo: severe (24): end-of-file during read, unit 15, file @DIR@/input.dat\r\n", 24)
    # A format line without its line end is missing too; stderr says why.
    case("format_line_without_line_end", "1\n0 0 5 1 1 4 .0001 1 0\n(5I1)", [], "",
         "zuk: " + no_line_end(3) + "\nkelvo: severe (24): end-of-file during read, unit 15,"
         " file @DIR@/input.dat\r\n", 24)
    blank28 = " " * 28
    # A format that fails names the first response line; one more line on
    # stderr names the format's own line and what is wrong with it.
    incomplete = format_cause("is not complete by column 28, the last column of the format:"
                              " a closing parenthesis is missing, or a count or text is cut off")
    loop = format_cause("reads no response: the part it repeats for a new record has no data"
                        " descriptor such as I1")
    responses_failure("format_line_empty", "1\n0 0 5 1 1 4 .0001 1 0\n\n" + "\n".join(RECS) + "\n",
                      4, 1, "syntax error in format", info="", cause=format_cause("is blank"))
    responses_failure("format_unbalanced", "1\n0 0 5 1 1 4 .0001 1 0\n((5I1)\n" + "\n".join(RECS) + "\n",
                      4, 1, "syntax error in format", info="", cause=incomplete)
    responses_failure("format_nested_9_deep",
                      "1\n0 0 5 1 1 4 .0001 1 0\n(((((((((5I1)))))))))\n" + "\n".join(RECS) + "\n",
                      4, 1, "syntax error in format", info=near("(((((((((5I1)))))))))", 8),
                      cause=format_cause("is not valid at column 9"))
    responses_failure("format_without_data_descriptors",
                      "1\n0 0 5 1 1 4 .0001 1 0\n(5X,'A')\n" + "\n".join(RECS) + "\n",
                      4, 1, "infinite format loop", cause=loop)
    responses_failure("format_reverts_to_no_data",
                      "1\n0 0 5 1 1 4 .0001 1 0\n(I1,(1X))\n" + "\n".join(RECS) + "\n",
                      5, 1, "infinite format loop", cause=loop)
    responses_failure("format_real_descriptors",
                      "1\n0 0 5 1 1 4 .0001 1 0\n(5F1.0)\n" + "\n".join(RECS) + "\n",
                      4, 1, "format/variable-type mismatch",
                      cause=format_cause("reads the responses with a descriptor for another type;"
                                         " responses are integers, read with I, e.g. (20I1)"))
    responses_failure("format_repeat_beyond_32_bits",
                      "1\n0 0 5 1 1 4 .0001 1 0\n(2147483648I1)\n" + "\n".join(RECS) + "\n",
                      4, 1, "syntax error in format", info=near("(2147483648I1)", 1),
                      cause=format_cause("is not valid at column 2"))
    responses_failure("format_width_too_large",
                      "1\n0 0 5 1 1 4 .0001 1 0\n(5I1048577)\n" + "\n".join(RECS) + "\n",
                      4, 1, "syntax error in format", info=near("(5I1048577)", 3),
                      cause=format_cause("is not valid at column 4"))
    responses_failure("format_is_binary", b"1\n0 0 5 1 1 4 .0001 1 0\n\xff\xfe(\x00\n"
                      + "\n".join(RECS).encode() + b"\n", 4, 1, "syntax error in format",
                      info=near("\xff\xfe(\x00", 0), cause=format_cause("is not valid at column 1"))
    # A tab position beyond every record: every field is blank, read as 0.
    zeros = [[0] * 5 for _ in ROWS]
    valid("format_tab_far_right", "1\n0 0 5 1 1 4 .0001 1 0\n(T1000,5I1)\n"
          + "\n".join(RECS) + "\n", zeros, "(T1000,5I1)", [" " * 999 + "00000"],
          warnings=short_records(4, 1, 4))
    # The same reads from column 2147483647, but the first examinee's echo in
    # the run header would be a record of two gigabytes: past the longest
    # output record, a fatal error after the header's lines before it.
    ifmt = "(T2147483647,5I1)"
    case("format_tab_overflows_echo", "1\n0 0 5 1 1 4 .0001 1 0\n" + ifmt + "\n"
         + "\n".join(RECS) + "\n", mc.header(5, 1, 1, 4, 4, 0.0001, 1, 0, ifmt, []), READING,
         short_records(4, 1, 4) + "kelvo: severe (66): output statement overflows record,"
         " unit 16, file @DIR@/ZUK2.OUT\r\n", 66)

    # --- Response records.
    responses_failure("too_few_records", HEAD + "\n".join(RECS[:2]) + "\n", 6, 3, eof)
    responses_failure("letters_in_responses", HEAD + RECS[0] + "\n1O101\n", 5, 2, conv)
    responses_failure("tab_in_responses", HEAD + RECS[0] + "\n" + RECS[1] + "\n1\t101\n", 6, 3,
                      conv)
    responses_failure("nul_in_responses", HEAD.encode() + b"10\x00" + b"01\n", 4, 1, conv)
    responses_failure("response_beyond_32_bits",
                      "1\n0 0 2 1 1 2 .0001 1 0\n(I11,I1)\n00000000001 1\n99999999999 1\n", 5, 2,
                      conv)
    bad_response("response_two", HEAD + "\n".join([RECS[0], "10201", RECS[2], RECS[3]]) + "\n",
                 2, 3, 2)
    bad_response("response_nine_last", HEAD + "\n".join(RECS[:3] + ["01009"]) + "\n", 4, 5, 9)
    # Signs are read; -1 is then refused.
    bad_response("response_minus_one", "1\n0 0 3 1 1 2 .0001 1 0\n(3I2)\n+1 0-1\n 1 1 1\n",
                 1, 3, -1)
    bad_response("response_huge", "1\n0 0 2 1 1 2 .0001 1 0\n(2I11)\n          1 2147483647\n"
                 "          0          1\n", 1, 2, 2147483647)

    # --- Files that pass: short records read as 0 (blank fields), with a
    # warning for each kind: records shorter than the format, and a blank
    # field inside a record ("1 1": item 2 of examinee 4, line 7).
    short = ["1", "", "10", "1 1"]
    rows = [[1, 0, 0, 0, 0], [0, 0, 0, 0, 0], [1, 0, 0, 0, 0], [1, 0, 1, 0, 0]]
    valid("records_too_short", HEAD + "\n".join(short) + "\n", rows, "(5I1)", ["10000"],
          warnings=short_records(4, 1, 4) + "zuk: warning: 1 response field is blank and read"
          " as 0 (first: examinee 4, item 2, line 7)\n")
    # MAXIT below 1 runs one iteration; the header shows the value read.
    rows_head = mc.header(5, 1, 1, 4, 4, 0.0001, -7, 0, "(5I1)", [RECS[0]])
    diff = mc.one_class_diff(ROWS, 5)
    case("maxit_negative", "1\n0 0 5 1 1 4 .0001 -7 0\n(5I1)\n" + "\n".join(RECS) + "\n",
         rows_head + ["", " ITERATION    FUNCTION VALUE",
                      "         1    " + mc.f_field(diff, 14, 11), " CONVERGENCE NOT ATTAINED"],
         mc.CONSOLE_START + " " * 11 + "1\n", not_converged(diff, -7), 0)
    # A slash ends the parameter record: CRIT, MAXIT and MEMSOL keep 0.
    valid("parameters_ended_by_slash", "1\n0 0 5 1 1 4 / 1 0\n(5I1)\n" + "\n".join(RECS) + "\n",
          ROWS, "(5I1)", [RECS[0]], crit=0.0, maxit=0)
    # Lines of a megabyte: blanks after line 1's value and after the
    # parameters, and junk after the fields of a response record.
    mb = 1 << 20
    setup = (STALE + f"{{ printf '1'; head -c {mb} /dev/zero | tr '\\0' ' '; printf '\\n';"
             f" printf '0 0 5 1 1 4 .0001 1 0'; head -c {mb} /dev/zero | tr '\\0' ' ';"
             f" printf '\\n(5I1)\\n{RECS[0]}'; head -c {mb} /dev/zero | tr '\\0' 'x';"
             f" printf '\\n{RECS[1]}\\n{RECS[2]}\\n{RECS[3]}\\n'; }} > input.dat\n")
    valid("megabyte_lines", None, ROWS, "(5I1)", [RECS[0]], setup=setup)
    # A megabyte line with no line end: not a record.
    setup = STALE + f"{{ printf '1'; head -c {mb} /dev/zero | tr '\\0' ' '; }} > input.dat\n"
    case("megabyte_line_unterminated", None,
         [" DATA FILE ERROR AT LINE 1 READING LINE 1: " + eof], "",
         " DATA FILE ERROR AT LINE 1 READING LINE 1: " + eof + "\nzuk: " + no_line_end(1) + "\n",
         setup=setup)

    # --- Files that cannot be used.
    cancelled = " NO DATA FILE SPECIFIED, USER CANCELLED"
    case("data_file_is_directory", None, ["", cancelled], "",
         "kelvo: severe (30): open failure, unit 15, file @DIR@/input.dat\r\n" + cancelled
         + "\n", setup=STALE + "mkdir input.dat\n")
    case("data_file_name_too_long", None, ["", cancelled], "",
         "kelvo: severe (43): file name specification error, unit 15, file @DIR@/" + "x" * 300
         + "\r\n" + cancelled + "\n", args=["x" * 300])
    # The report file cannot be written (a full device): what the run wrote
    # is lost, and the run ends with the write error when the report is closed.
    case("report_on_full_device", GOOD, None,
         mc.CONSOLE_START + " " * 11 + "1\n",
         not_converged(mc.one_class_diff(ROWS, 5))
         + "kelvo: severe (38): error during write, unit 16, file @DIR@/ZUK2.OUT\r\n", 38,
         setup="ln -s /dev/full ZUK2.OUT\n", keep=["ZUK2.OUT"])
    # The report file is a directory: it cannot be opened.
    case("report_is_directory", GOOD, None, "",
         "kelvo: severe (30): open failure, unit 16, file @DIR@/ZUK2.OUT\r\n", 30,
         setup="mkdir ZUK2.OUT\n", keep=["ZUK2.OUT"])

    print(f"{count} cases written")


if __name__ == "__main__":
    main()
