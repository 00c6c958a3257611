#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Whole jobs to the printer's last byte.

bench/jobs.py BUILD [SCRATCH]: prints 1-, 10- and 50-page Letter PDFs of the bench's text and
photo pages (bench/pages/*.ps, made into PDFs with Ghostscript's pdfwrite) through the
printer application of the build tree and through a private cupsd queue with our PPD, filter
and colour libraries, each to a socket:// printer of this script on 127.0.0.1 that notes the
time of the last byte it receives. A job's time runs from the start of the submitting command
(kavren-printer-app submit, lp) to that last byte. Beside them, on the same PDF: Ghostscript
alone with the application's command line (printer_app/ghostscript.cpp), CUPS's
gstoraster alone, and the filter alone on the job's raster through a pipe. The goal: a 10-page
colour text job through the application within 1.3 x (Ghostscript alone + filter alone).

Without root there is no private cupsd; its columns show "-". Environment: KAVREN_JOBS_PAGES
(page counts, default "1 10 50"), KAVREN_JOBS_KINDS (default "text photo"), KAVREN_JOBS_RUNS
(runs of every measurement, medians count; default 1), KAVREN_JOBS_LOG_LEVEL (of the
application's log, default info).
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PPD_NAME = "kavren-tx460w.ppd"
DRIVER = "kavren_tx460w"
DPI = 600
WIDTH_PT, LENGTH_PT = 612, 792
GOAL = 1.3


def app_gs_args(pdf, out):
    """The application's Ghostscript command (printer_app/ghostscript.cpp), colour, Letter."""
    return ["/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr",
            "-dNOINTERPOLATE",
            "-sDEVICE=cups", "-dcupsColorSpace=1", "-dcupsBitsPerColor=8", "-dcupsColorOrder=0",
            f"-r{DPI}x{DPI}", f"-dDEVICEWIDTHPOINTS={WIDTH_PT}",
            f"-dDEVICEHEIGHTPOINTS={LENGTH_PT}", "-dFIXEDMEDIA", "-dPDFFitPage",
            f"-sOutputFile={out}", "-f", pdf]


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.DEVNULL, **kw)


def timed(args, **kw):
    start = time.monotonic()
    run(args, **kw)
    return time.monotonic() - start


def make_pdf(kind, pages, out):
    """N copies of the bench page in one PDF: the page's PostScript body repeated."""
    with open(os.path.join(HERE, "bench", "pages", kind + ".ps")) as f:
        text = f.read().replace("%%EOF", "")
    head, body = text.split("%%Page: 1 1", 1)
    ps = out + ".ps"
    with open(ps, "w") as f:
        f.write(head.replace("%%Pages: 1", f"%%Pages: {pages}"))
        for n in range(1, pages + 1):
            f.write(f"%%Page: {n} {n}{body}")
        f.write("%%EOF\n")
    run(["/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
         f"-sOutputFile={out}", ps])
    os.unlink(ps)


class SocketPrinter:
    """Accepts connections on 127.0.0.1 and keeps, for each, its size and last-byte time."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.jobs = []  # (bytes, monotonic time of the last byte)
        self.cond = threading.Condition()
        threading.Thread(target=self._accept, daemon=True).start()

    def uri(self):
        return f"socket://127.0.0.1:{self.port}"

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._read, args=(conn,), daemon=True).start()

    def _read(self, conn):
        size, last = 0, 0.0
        with conn:
            while True:
                data = conn.recv(1 << 20)
                if not data:
                    break
                size += len(data)
                last = time.monotonic()
        with self.cond:
            self.jobs.append((size, last))
            self.cond.notify_all()

    def wait_job(self, count, timeout=900):
        """The last-byte time of the count-th connection that brought data."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                got = [j for j in self.jobs if j[0] > 0]
                if len(got) >= count:
                    return got[count - 1][1]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("the printer received no job")
                self.cond.wait(left)


class PrinterApp:
    """The build tree's application with its state, spool and control socket in a folder."""

    def __init__(self, build, tmp, printer):
        self.app = os.path.join(build, "printer_app", "kavren-printer-app")
        self.env = dict(os.environ, SNAP_COMMON=tmp, TMPDIR=tmp, HOME=tmp)
        os.makedirs(os.path.join(tmp, "spool"), exist_ok=True)
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        self.log = open(os.path.join(tmp, "server.out"), "w")
        level = os.environ.get("KAVREN_JOBS_LOG_LEVEL", "info")
        options = [f"server-port={port}", "listen-hostname=localhost",
                   f"spool-directory={tmp}/spool", f"state-file={tmp}/state",
                   f"log-file={tmp}/log", f"log-level={level}", "server-options=no-tls"]
        if os.geteuid() == 0:
            options.append("user=root")  # a root server keeps root, as the tests' does
        args = [self.app, "server"]
        for option in options:
            args += ["-o", option]
        self.proc = subprocess.Popen(args, env=self.env, stdout=self.log, stderr=self.log)
        for _ in range(300):
            try:
                socket.create_connection(("127.0.0.1", port), 0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        run([self.app, "add", "-d", "kv", "-m", DRIVER, "-v", printer.uri()], env=self.env)

    def submit(self, pdf):
        run([self.app, "submit", "-d", "kv", "-o", "media=na_letter_8.5x11in", pdf],
            env=self.env)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class CupsQueue:
    """A private cupsd (tests/support/cups-sandbox.sh) with a queue on our PPD and filter."""

    def __init__(self, build, printer):
        self.dir = tempfile.mkdtemp(prefix="kvjobs-cups.")
        os.chmod(self.dir, 0o755)
        lib = os.path.join(self.dir, "lib")
        os.makedirs(lib)
        for name in os.listdir(os.path.join(build, "lib", "kavren")):
            if name.endswith("Zcl.so"):
                shutil.copy(os.path.join(build, "lib", "kavren", name), lib)
        os.chmod(lib, 0o755)
        env = dict(os.environ, CUPS_FILES_EXTRA=f"SetEnv KAVREN_LIBDIR {lib}")
        run(["/bin/sh", os.path.join(HERE, "tests", "support", "cups-sandbox.sh"), "up",
             self.dir], env=env)
        run(["install", "-m", "0755", os.path.join(build, "rastertoqx", "rastertoqx"),
             os.path.join(self.dir, "bin", "filter", "rastertoqx")])
        self.env = dict(os.environ, CUPS_SERVER=os.path.join(self.dir, "cups.sock"),
                        HOME=self.dir)
        for var in ("LPDEST", "PRINTER"):
            self.env.pop(var, None)
        run(["lpadmin", "-p", "kv", "-E", "-v", printer.uri(), "-P",
             os.path.join(build, "ppd", PPD_NAME)], env=self.env, stderr=subprocess.DEVNULL)

    def submit(self, pdf):
        run(["lp", "-d", "kv", "-o", "PageSize=Letter", pdf], env=self.env)

    def close(self):
        subprocess.run(["/bin/sh", os.path.join(HERE, "tests", "support", "cups-sandbox.sh"),
                        "down", self.dir])
        shutil.rmtree(self.dir, ignore_errors=True)


def feed(raster, pages, pipe):
    """Writes the one-page raster stream as a stream of `pages` copies of the page."""
    with open(raster, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        try:
            for n in range(pages):
                offset = 0 if n == 0 else 4  # the sync word once
                while offset < size:
                    offset += os.sendfile(pipe, f.fileno(), offset, size - offset)
        except BrokenPipeError:
            pass
    os.close(pipe)


def filter_alone(build, raster, pages, scratch):
    """The filter as CUPS runs it, on `pages` copies of the page through a pipe."""
    env = {"PPD": os.path.join(build, "ppd", PPD_NAME),
           "KAVREN_LIBDIR": os.path.join(build, "lib", "kavren"), "TMPDIR": scratch,
           "PATH": "/usr/bin:/bin"}
    r, w = os.pipe()
    start = time.monotonic()
    proc = subprocess.Popen([os.path.join(build, "rastertoqx", "rastertoqx"), "1", "bench",
                             "Bench job", "1", "PageSize=Letter"], stdin=r,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    os.close(r)
    feeder = threading.Thread(target=feed, args=(raster, pages, w))
    feeder.start()
    status = proc.wait()
    seconds = time.monotonic() - start
    feeder.join()
    if status != 0:
        raise RuntimeError(f"the filter exited with {status}")
    return seconds


def gstoraster_alone(build, pdf):
    env = dict(os.environ, PPD=os.path.join(build, "ppd", PPD_NAME))
    return timed(["/usr/lib/cups/filter/gstoraster", "1", "bench", "Bench job", "1",
                  "PageSize=Letter", pdf], env=env, stderr=subprocess.DEVNULL)


def job_time(target, printer, count, pdf):
    start = time.monotonic()
    target.submit(pdf)
    return printer.wait_job(count) - start


def cell(v):
    return "-" if v is None else f"{v:.2f}"


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: bench/jobs.py BUILD [SCRATCH]")
    build = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="kvjobs.",
                               dir=sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None)
    page_counts = [int(p) for p in os.environ.get("KAVREN_JOBS_PAGES", "1 10 50").split()]
    kinds = os.environ.get("KAVREN_JOBS_KINDS", "text photo").split()
    runs = int(os.environ.get("KAVREN_JOBS_RUNS", "1"))
    app_printer, cups_printer = SocketPrinter(), SocketPrinter()
    app = PrinterApp(build, os.path.join(scratch, "app"), app_printer)
    cups = CupsQueue(build, cups_printer) if os.geteuid() == 0 else None
    app_jobs = cups_jobs = 0
    rows = []
    try:
        # One job each first: the measured jobs do not pay for a first start.
        warm = os.path.join(scratch, "warm.pdf")
        make_pdf("text", 1, warm)
        app_jobs += 1
        job_time(app, app_printer, app_jobs, warm)
        if cups:
            cups_jobs += 1
            job_time(cups, cups_printer, cups_jobs, warm)
        for kind in kinds:
            raster = os.path.join(scratch, kind + ".ras")
            one = os.path.join(scratch, f"{kind}-1.pdf")
            make_pdf(kind, 1, one)
            run(app_gs_args(one, raster), stderr=subprocess.DEVNULL)
            for pages in page_counts:
                pdf = os.path.join(scratch, f"{kind}-{pages}.pdf")
                if not os.path.exists(pdf):
                    make_pdf(kind, pages, pdf)
                m = {"gs": [], "gstoraster": [], "filter": [], "app": [], "cups": []}
                for _ in range(runs):
                    m["gs"].append(timed(app_gs_args(pdf, "/dev/null"), stderr=subprocess.DEVNULL))
                    m["filter"].append(filter_alone(build, raster, pages, scratch))
                    app_jobs += 1
                    m["app"].append(job_time(app, app_printer, app_jobs, pdf))
                    if cups:
                        m["gstoraster"].append(gstoraster_alone(build, pdf))
                        cups_jobs += 1
                        m["cups"].append(job_time(cups, cups_printer, cups_jobs, pdf))
                med = {k: statistics.median(v) if v else None for k, v in m.items()}
                rows.append((kind, pages, med))
                print(f"{kind} {pages}: done", file=sys.stderr, flush=True)
    finally:
        app.close()
        if cups:
            cups.close()
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"\nWhole jobs to the printer's last byte: Letter, colour, {DPI} dpi, "
          f"{os.cpu_count()} CPUs, medians of {runs} run(s), load average "
          f"{os.getloadavg()[0]:.1f}; seconds")
    print("gs = the application's Ghostscript command alone; filter = rastertoqx alone on the "
          "job's raster through a pipe;\nsum = gs + filter; app, cups = submit / lp to the last "
          "byte; gstoraster = CUPS's Ghostscript step alone")
    head = ("job", "gs", "filter", "sum", "app", "app/sum", "gstoraster", "cups", "cups/sum",
            "goal")
    print("%-10s %8s %8s %8s %8s %8s %10s %8s %8s %6s" % head)
    print("-" * 92)
    for kind, pages, m in rows:
        total = m["gs"] + m["filter"]
        goal = "-"
        if kind == "text" and pages == 10:
            goal = "ok" if m["app"] <= GOAL * total else "OVER"
        print("%-10s %8s %8s %8s %8s %8s %10s %8s %8s %6s" % (
            f"{kind} {pages}", cell(m["gs"]), cell(m["filter"]), cell(total), cell(m["app"]),
            cell(m["app"] / total), cell(m["gstoraster"]), cell(m["cups"]),
            cell(m["cups"] / total if m["cups"] is not None else None), goal))
    print(f"goal: 10-page text through the application <= {GOAL} x sum")
    if cups:
        print("cups: this printer answers no SNMP; the socket backend probes it for about 4 s "
              "before it sends or answers\nthe side channel, and until then the filter's status "
              "check before every colour page waits 1 s for that answer")


if __name__ == "__main__":
    main()
