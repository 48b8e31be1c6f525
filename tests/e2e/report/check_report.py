#!/usr/bin/env python3
"""The report of a zuk fit run, checked in a real browser.

Gets a report folder one of three ways:
  --folder DIR                             the output folder of a run
  --render RENDER --results RESULTS.json   render a results document (fixture)
  --zuk ZUK --data FILE [--fit-args ...]   run `zuk fit` for real; then also
      check that the thread count changes no byte of the plots and the page,
      and that a failing run writes neither

then checks that every SVG is well-formed XML, and loads report.html in
headless Chromium over the DevTools protocol (--remote-debugging-pipe: our
commands on file descriptor 3, its answers on 4, each message ended by a NUL
byte) at 1280 and 390 px width: no console error, no exception, no network
request besides the page itself, every section there, the model table with
one row per class count, nothing wider than the window, a screenshot that
is not blank, the tables (shares and item probabilities, classification)
of every class count, the recommended one's in view and the others' in
folded sections that open without widening the page, the probability
cells shaded darker for higher values (their rendered colours read back),
for a run with covariates or distal outcomes their sections, tables and
plot, and a printable PDF.

Exit status: 0 passed, 1 failed, 77 skipped (Chromium cannot run here; the
reason is printed).
"""
import argparse
import base64
import json
import os
import pathlib
import select
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zlib

SKIP = 77
SECTIONS = ["run", "comparison", "recommended", "classification",
            "local-dependence", "fit", "warnings"]
BROWSER_FLAGS = ["--headless", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--disable-default-apps", "--disable-extensions",
                 "--hide-scrollbars", "--mute-audio",
                 "--remote-debugging-pipe"]


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- PNG: enough of the format to read Chromium's screenshots -------------

def png_pixels(data):
    """(width, height, channels, rows of bytes) of an 8-bit PNG."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "screenshot is not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width = int.from_bytes(header[0:4], "big")
    height = int.from_bytes(header[4:8], "big")
    depth, colour, interlace = header[8], header[9], header[12]
    check(depth == 8 and interlace == 0 and colour in (2, 6),
          "unexpected PNG layout (depth %d, colour %d)" % (depth, colour))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def check_not_blank(png, what):
    width, height, channels, rows = png_pixels(png)
    check(width > 100 and height > 100, "%s: screenshot %dx%d" % (what, width, height))
    colours, ink = set(), 0
    for y in range(0, height, 3):
        row = rows[y]
        for x in range(0, width, 3):
            px = row[x * channels:x * channels + 3]
            colours.add(px)
            if sum(px) < 3 * 160:  # dark enough to be text or lines
                ink += 1
    samples = ((height + 2) // 3) * ((width + 2) // 3)
    check(len(colours) >= 20, "%s: screenshot has only %d colours" % (what, len(colours)))
    check(ink / samples > 0.005,
          "%s: screenshot is nearly blank (%.4f dark)" % (what, ink / samples))
    return len(colours), ink / samples


# --- The browser ----------------------------------------------------------

class Browser:
    def __init__(self, binary, profile):
        flags = list(BROWSER_FLAGS)
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.to_r, self.to_w = os.pipe()      # our commands -> fd 3
        self.from_r, self.from_w = os.pipe()  # fd 4 -> its answers

        def child_fds():
            # Through fresh descriptors first: a pipe end may already be 3 or
            # 4, or sit where the other must go.
            r, w = os.dup(self.to_r), os.dup(self.from_w)
            os.dup2(r, 3)
            os.dup2(w, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.proc = subprocess.Popen(
            [binary] + flags + ["--user-data-dir=" + profile, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(profile, "..", "chromium.log"), "wb"),
            # Our ends of the pipes are not inherited (os.pipe makes them
            # close-on-exec); the child's become descriptors 3 and 4.
            preexec_fn=child_fds, close_fds=False)
        os.close(self.to_r)
        os.close(self.from_w)
        self.next_id = 0
        self.buffer = b""
        self.events = []

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from Chromium")
            ready, _, _ = select.select([self.from_r], [], [], left)
            if ready:
                chunk = os.read(self.from_r, 1 << 20)
                if not chunk:
                    raise EOFError("Chromium closed the pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None, timeout=20):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_w, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_for(self, method, session, timeout=20):
        deadline = time.monotonic() + timeout
        for i, e in enumerate(self.events):
            if e.get("method") == method and e.get("sessionId") == session:
                return self.events.pop(i)
        while True:
            e = self._read_message(deadline)
            if e.get("method") == method and e.get("sessionId") == session:
                return e
            self.events.append(e)

    def close(self):
        try:
            self.send("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_w)
        os.close(self.from_r)


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def start_browser(scratch):
    binary = find_chromium()
    if binary is None:
        raise Skip("Chromium is not installed (scripts/deps installs Debian's chromium)")
    profile = os.path.join(scratch, "profile")
    os.mkdir(profile)
    browser = Browser(binary, profile)
    try:
        version = browser.send("Browser.getVersion", timeout=30)
    except (TimeoutError, EOFError, OSError) as e:
        browser.proc.kill()
        browser.proc.wait()
        log = pathlib.Path(scratch, "chromium.log").read_text(errors="replace")[-600:]
        raise Skip("Chromium cannot run here (%s): %s" % (e, log.strip()))
    print("browser:", version.get("product"))
    return browser


def luminance(css):
    """The relative luminance (0-255 scale) of a CSS rgb() colour."""
    parts = css[css.index("(") + 1:css.index(")")].split(",")
    r, g, b = (float(x) for x in parts[:3])
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def check_model_views(browser, session, what, classes, best):
    """Every class count's tables are on the page; the folded ones open
    without widening it; shading gets darker as the value grows."""
    views = browser.send("Runtime.evaluate", {"returnByValue": True, "expression": """(() => {
        const classes = %s, best = %s;
        const missing = [];
        for (const k of classes) {
          const est = document.getElementById(k === best ? 'estimates' : 'estimates-' + k);
          const cls = document.getElementById(k === best ? 'classes' : 'classes-' + k);
          const rows = est ? est.querySelectorAll('tbody tr').length : 0;
          if (!est || !cls || rows < 2) missing.push(k);
          if (k !== best && !document.getElementById('model-' + k)) missing.push('details ' + k);
        }
        const folded = [...document.querySelectorAll('details')].filter(d => !d.open).length;
        document.querySelectorAll('details').forEach(d => { d.open = true; });
        const hidden = [...document.querySelectorAll('table[id^=estimates], table[id^=classes]')]
            .filter(t => t.getBoundingClientRect().width === 0).length;
        const shade = [...document.querySelectorAll('td.shade')].map(td =>
            [parseFloat(td.firstChild.textContent), getComputedStyle(td).backgroundColor]);
        return {missing, folded, hidden, shade,
                overflow: document.documentElement.scrollWidth - window.innerWidth};
    })()""" % (json.dumps(classes), json.dumps(best))}, session=session)["result"]["value"]
    check(not views["missing"], "%s: tables missing for class counts %s" % (what, views["missing"]))
    others = len([k for k in classes if k != best])
    check(views["folded"] >= others, "%s: %d folded sections for %d other models"
          % (what, views["folded"], others))
    check(views["hidden"] == 0, "%s: %d tables not shown once opened" % (what, views["hidden"]))
    check(views["overflow"] <= 0, "%s: opened sections widen the page by %d px"
          % (what, views["overflow"]))
    cells = sorted((v, luminance(c)) for v, c in views["shade"])
    check(len(cells) >= 2, "%s: no shaded probability cells" % what)
    for (v1, l1), (v2, l2) in zip(cells, cells[1:]):
        check(v2 == v1 or l2 <= l1 + 1.0,
              "%s: %.3f is shaded lighter (%.0f) than %.3f (%.0f)" % (what, v2, l2, v1, l1))
    check(cells[-1][1] < cells[0][1] - 50 or cells[-1][0] - cells[0][0] < 0.3,
          "%s: the shading hardly changes from %.3f to %.3f" % (what, cells[0][0], cells[-1][0]))
    print("%s: tables of %d class counts, %d folded, %d shaded cells darker as they grow"
          % (what, len(classes), views["folded"], len(cells)))


def check_covariate_views(browser, session, what, results):
    """A run with covariates or distal outcomes: the recommended model's
    section on them, its coefficient table (a row per class but the first
    and predictor), its plot of predicted class probabilities shown within
    the window, each distal outcome's table, and the other models'
    coefficient tables once their sections are open."""
    best = results.get("best_by_bic")
    model = next((m for m in results["models"] if m["classes"] == best), None)
    if model is None or ("regression" not in model and not model.get("distal")):
        return
    regression = model.get("regression")
    rows = (len(regression["predictors"]) * (model["classes"] - 1)) if regression else 0
    others = ["coefficients-%d" % m["classes"] for m in results["models"]
              if m["classes"] != best and m.get("regression")]
    facts = browser.send("Runtime.evaluate", {"returnByValue": True, "expression": """(() => {
        const section = id => {
          const h = document.getElementById(id);
          const nodes = [];
          for (let n = h && h.nextElementSibling; n && n.tagName !== 'H2'; n = n.nextElementSibling) nodes.push(n);
          return nodes;
        };
        const plots = section('covariates').flatMap(n => [...n.querySelectorAll('svg')]);
        const coefficients = document.getElementById('coefficients');
        return {
          covariates: !!document.getElementById('covariates'),
          distal: !!document.getElementById('distal'),
          rows: coefficients ? coefficients.querySelectorAll('tbody tr').length : -1,
          plots: plots.map(s => [s.getBoundingClientRect().width, s.querySelectorAll('path').length]),
          howto: section('covariates').filter(n => n.classList.contains('howto')).length,
          distalTables: section('distal').filter(n => n.querySelector('table[id^=distal-]')).length,
          others: %s.map(id => { const t = document.getElementById(id);
                                 return t ? t.getBoundingClientRect().width : -1; }),
          overflow: document.documentElement.scrollWidth - window.innerWidth };
    })()""" % json.dumps(others)}, session=session)["result"]["value"]
    if "regression" in model:
        check(facts["covariates"], "%s: no section on the covariates" % what)
    if regression:
        check(facts["rows"] == rows, "%s: coefficient table has %d rows, expected %d"
              % (what, facts["rows"], rows))
        check(facts["howto"] >= 1, "%s: the covariates have no 'how to read this'" % what)
        if facts["plots"]:
            width, paths = facts["plots"][0]
            check(0 < width <= 1280, "%s: the class probability plot is %s px wide" % (what, width))
            check(paths >= model["classes"], "%s: the plot has %d lines for %d classes"
                  % (what, paths, model["classes"]))
    if model.get("distal"):
        check(facts["distal"], "%s: no section on the distal outcomes" % what)
        check(facts["distalTables"] == len(model["distal"]), "%s: %d distal tables for %d outcomes"
              % (what, facts["distalTables"], len(model["distal"])))
    check(all(w > 0 for w in facts["others"]), "%s: other models' coefficient tables not shown: %s"
          % (what, facts["others"]))
    check(facts["overflow"] <= 0, "%s: the page is %d px wider than the window" % (what, facts["overflow"]))
    print("%s: covariates (%d coefficients, %d plot(s)), %d distal tables, %d other models' tables"
          % (what, facts["rows"], len(facts["plots"]), facts["distalTables"], len(facts["others"])))


def inspect_page(browser, page_url, width, height, expected_rows, full_page,
                 classes=(), best=None, results=None):
    """Loads the page at one window width and returns its screenshot."""
    target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.send("Target.attachToTarget",
                           {"targetId": target, "flatten": True})["sessionId"]
    for domain in ("Page", "Runtime", "Network", "Log"):
        browser.send(domain + ".enable", session=session)
    browser.send("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": 1,
                  "mobile": width < 600}, session=session)
    browser.events.clear()
    browser.send("Page.navigate", {"url": page_url}, session=session)
    browser.wait_for("Page.loadEventFired", session)
    # Let late work (layout, a request an image might make) happen.
    time.sleep(0.3)
    browser.send("Runtime.evaluate", {"expression": "1"}, session=session)

    what = "%d px" % width
    problems = []
    for e in browser.events:
        if e.get("sessionId") != session:
            continue
        method, params = e.get("method"), e.get("params", {})
        if method == "Network.requestWillBeSent":
            url = params.get("request", {}).get("url", "")
            if url != page_url:
                problems.append("network request for %s" % url)
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            problems.append("console error: %s" % params.get("args"))
        elif method == "Runtime.exceptionThrown":
            problems.append("exception: %s" % params.get("exceptionDetails"))
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            problems.append("browser error: %s" % params["entry"].get("text"))
    check(not problems, "%s: %s" % (what, "; ".join(problems)))

    facts = browser.send("Runtime.evaluate", {"returnByValue": True, "expression": """({
        rows: document.querySelectorAll('#models tbody tr').length,
        sections: [...document.querySelectorAll('h2[id]')].map(h => h.id),
        scripts: document.scripts.length,
        external: [...document.querySelectorAll('[src],[href],link,iframe,object,embed')].length,
        svgs: [...document.querySelectorAll('svg')].filter(s => s.getBoundingClientRect().width > 0).length,
        svgsInDetails: document.querySelectorAll('details svg').length,
        allSvgs: document.querySelectorAll('svg').length,
        overflow: document.documentElement.scrollWidth - window.innerWidth,
        height: document.documentElement.scrollHeight,
        title: document.title })"""}, session=session)["result"]["value"]
    check(facts["rows"] == expected_rows,
          "%s: model table has %d rows, the results %d class counts"
          % (what, facts["rows"], expected_rows))
    missing = [s for s in SECTIONS if s not in facts["sections"]]
    check(not missing, "%s: sections missing: %s" % (what, missing))
    check(facts["scripts"] == 0 and facts["external"] == 0,
          "%s: the page has scripts or references to other files" % what)
    check(facts["svgs"] >= facts["allSvgs"] - facts["svgsInDetails"] >= 3,
          "%s: %d of %d plots visible" % (what, facts["svgs"], facts["allSvgs"]))
    check(facts["overflow"] <= 0,
          "%s: the page is %d px wider than the window" % (what, facts["overflow"]))

    # The first screen, at half scale (decoding a PNG in Python is slow).
    shot = browser.send("Page.captureScreenshot",
                        {"format": "png", "clip": {"x": 0, "y": 0, "width": width,
                                                   "height": height, "scale": 0.5}},
                        session=session)
    colours, ink = check_not_blank(base64.b64decode(shot["data"]), what)
    page_png = None
    if full_page:
        shot = browser.send("Page.captureScreenshot",
                            {"format": "png", "captureBeyondViewport": True,
                             "clip": {"x": 0, "y": 0, "width": width,
                                      "height": min(facts["height"], 16000), "scale": 1}},
                            session=session, timeout=40)
        page_png = base64.b64decode(shot["data"])

    check_model_views(browser, session, what, list(classes), best)
    if results is not None:
        check_covariate_views(browser, session, what, results)

    pdf = browser.send("Page.printToPDF", {"printBackground": False},
                       session=session, timeout=40)
    check(base64.b64decode(pdf["data"])[:5] == b"%PDF-", "%s: printing failed" % what)

    browser.send("Target.closeTarget", {"targetId": target})
    print("%s: %d model rows, %d plots, page %d px tall, screenshot %d colours, "
          "%.1f%% ink, PDF ok" % (what, facts["rows"], facts["allSvgs"],
                                   facts["height"], colours, 100 * ink))
    return page_png


def check_svgs(folder, classes, covariates):
    names = sorted(p.name for p in folder.glob("*.svg"))
    # A run with covariates also has the plot of each regression (K >= 2).
    expected = sorted(["criteria.svg"] + ["profile-%d.svg" % k for k in classes]
                      + ["classification-%d.svg" % k for k in classes]
                      + ["regression-%d.svg" % k for k in classes if covariates and k >= 2])
    check(names == expected, "plot files %s, expected %s" % (names, expected))
    for name in names:
        try:
            root = ET.parse(folder / name).getroot()
        except ET.ParseError as e:
            raise Failure("%s is not well-formed XML: %s" % (name, e))
        check(root.tag == "{http://www.w3.org/2000/svg}svg", "%s: root is %s" % (name, root.tag))
        check(root.find("{http://www.w3.org/2000/svg}title") is not None, "%s has no title" % name)
    print("%d SVG files well-formed" % len(names))


def report_files(folder):
    return {p.name: p.read_bytes() for p in folder.iterdir()
            if p.suffix in (".svg", ".html")}


def run_zuk(zuk, args, cwd):
    proc = subprocess.run([zuk, "fit"] + args, cwd=cwd, capture_output=True,
                          text=True, timeout=45)
    return proc


def from_real_runs(args, scratch):
    """Runs zuk fit with one thread and with two; both must write the same
    plots and page.  A run that fails must write neither."""
    data = os.path.abspath(args.data)
    outs = []
    for threads in ("1", "2"):
        # Same command but for the thread count: each run in its own folder.
        cwd = pathlib.Path(scratch, "threads-" + threads)
        cwd.mkdir()
        out = cwd / "zuk-fit"
        proc = run_zuk(args.zuk, [data] + args.fit_args + ["--threads", threads], cwd)
        check(proc.returncode == 0, "zuk fit failed (%d): %s" % (proc.returncode, proc.stderr))
        outs.append(out)
    a, b = report_files(outs[0]), report_files(outs[1])
    check(sorted(a) == sorted(b), "file names differ with the thread count: %s / %s"
          % (sorted(a), sorted(b)))
    differ = [n for n in a if a[n] != b[n]]
    check(not differ, "contents differ with the thread count: %s" % differ)
    print("threads 1 and 2: %d plot and page files identical" % len(a))

    bad = pathlib.Path(scratch, "bad.csv")
    bad.write_text("a,b,c\n0,1,0\n1,7,0\n0,1\n")
    failed_out = pathlib.Path(scratch, "out-failed")
    proc = run_zuk(args.zuk, [str(bad), "--out", str(failed_out)], scratch)
    check(proc.returncode != 0, "zuk fit accepted a data file with a 7 in it")
    left = sorted(p.name for p in failed_out.glob("*")) if failed_out.exists() else []
    check(not [n for n in left if n.endswith((".svg", ".html"))],
          "a failed run left plot or page files: %s" % left)
    print("failed run (status %d) wrote no plot or page" % proc.returncode)
    return outs[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--folder")
    parser.add_argument("--render")
    parser.add_argument("--results")
    parser.add_argument("--zuk")
    parser.add_argument("--data")
    parser.add_argument("--fit-args", nargs=argparse.REMAINDER, default=[])
    parser.add_argument("--screenshots", help="save the screenshots as PREFIX-1280.png and PREFIX-390.png")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="zuk-report-")
    browser = None
    try:
        if args.folder:
            folder = pathlib.Path(args.folder)
        elif args.zuk:
            folder = from_real_runs(args, scratch)
        else:
            folder = pathlib.Path(scratch, "out")
            subprocess.run([args.render, args.results, str(folder)], check=True, timeout=30)
        results = json.loads((folder / "results.json").read_text()) \
            if (folder / "results.json").exists() else json.loads(pathlib.Path(args.results).read_text())
        classes = [m["classes"] for m in results["models"]]
        check_svgs(folder, classes, bool(results.get("settings", {}).get("covariates")))

        browser = start_browser(scratch)
        page = (folder / "report.html").resolve().as_uri()
        for width, height in ((1280, 900), (390, 844)):
            png = inspect_page(browser, page, width, height, len(classes),
                               bool(args.screenshots), classes, results.get("best_by_bic"),
                               results)
            if args.screenshots:
                pathlib.Path("%s-%d.png" % (args.screenshots, width)).write_bytes(png)
    except Skip as e:
        print("SKIPPED:", e)
        return SKIP
    except Failure as e:
        print("FAILED:", e)
        return 1
    finally:
        if browser is not None:
            browser.close()
        shutil.rmtree(scratch, ignore_errors=True)
    print("report checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
