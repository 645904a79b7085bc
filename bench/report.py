#!/usr/bin/env python3
"""Turns one run of telvar_bench into docs/PERFORMANCE.md.

  report.py RESULTS.json PEAK.json [LEARN.json] > docs/PERFORMANCE.md
  report.py --merge-learn PERFORMANCE.md LEARN.json > docs/PERFORMANCE.md

The second form puts the learn section of a run of `telvar_bench --learn`
into a report written before, in place of its learn section if it has
one, and counts its targets into the summary.

Each library figure is paired with its floor of the same arguments; the
ratio of their medians is the claim, checked against its target. Every
sentence that states a figure takes it from this run's numbers; a sentence
is left out when the numbers it needs are missing.
"""
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from learn_report import LearnSection  # noqa: E402

REPETITIONS = 5


def medians(results):
    out = {}
    for b in results["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"]] = b
    return out


def spreads(results):
    """The coefficient of variation of each figure's wall time, 0 to 1."""
    out = {}
    for b in results["benchmarks"]:
        if b.get("aggregate_name") == "cv":
            out[b["run_name"]] = b["real_time"]
    return out


# A ratio whose figures vary more than this between repetitions is marked
# as noisy: the machine's other work moved it.
NOISY_CV = 0.10


def scale_of(b):
    return {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]


def wall(b):
    return b["real_time"] * scale_of(b)


def cpu(b):
    return b["cpu_time"] * scale_of(b)


def fmt_time(t):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if abs(t) >= scale:
            return "%.3g %s" % (t / scale, unit)
    return "%.3g ns" % t


def natural(name):
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", name)]


# A series: (name, title, argument name, target, smallest size the target
# holds from, how cost grows with the size for the fit).
SERIES = [
    ("PresenceHit", "Presence lookup, hits", "aps", 1.10, 0, "lgN"),
    ("PresenceMiss", "Presence lookup, misses", "aps", 1.10, 0, "lgN"),
    ("PositionHidden", "Position lookup, info line hidden, vs search + pread",
     "aps", 1.10, 0, "lgN"),
    ("PositionShown", "Position lookup, info line shown (the library's "
     "default), vs search + pread + write of a line as long", "aps", 1.30, 0,
     "lgN"),
    ("LoadDigest", "Tile load with digest check vs one read in pieces + "
     "SHA-1 + conversion from the same buffer", "aps", 1.10, 10000, "N"),
    ("LoadNoDigest", "Tile load without digest check vs one read up to the "
     "end of the MAC section + conversion", "aps", None, 0, "N"),
    ("PreProcess", "preProcess vs bulk decrypt + uncompress", "aps", 1.10, 0,
     "N"),
    ("HistoryLoad", "Usage history load vs read + SHA-1", "tiles", 1.5, 0,
     "N"),
    ("BuildGrid", "The build tool's grid of 100-AP tiles (encode, atomic "
     "write, one folder sync per set) vs encode + write + fsync + rename per "
     "tile and one folder fsync", "tiles", 1.5, 0, "N"),
    ("LocateMac", "The locate tool's search of a heard MAC among the loaded "
     "tiles vs one position lookup in the tile that holds it", "tiles", 1.5,
     0, "lgN"),
]


# Short names of the series for the summary.
LABELS = {
    "PresenceHit": "Presence lookup, hits",
    "PresenceMiss": "Presence lookup, misses",
    "PositionHidden": "Position lookup, info line hidden",
    "PositionShown": "Position lookup, info line shown",
    "LoadDigest": "Tile load with digest check",
    "LoadNoDigest": "Tile load without digest check",
    "PreProcess": "preProcess",
    "HistoryLoad": "Usage history load",
    "LocateMac": "locate, per heard MAC",
    "BuildGrid": "build --grid",
}


class Run:
    def __init__(self, results):
        self.m = medians(results)
        self.cv = spreads(results)

    def spread(self, *names):
        """The largest coefficient of variation among `names`."""
        return max([self.cv.get(n, 0.0) for n in names] or [0.0])

    def get(self, name, of=wall):
        b = self.m.get(name)
        return of(b) if b else None

    def sizes(self, family, arg):
        out = []
        for name in self.m:
            mm = re.match(r"%s/%s:(\d+)$" % (re.escape(family), arg), name)
            if mm:
                out.append(int(mm.group(1)))
        return sorted(out)

    def pair(self, series, arg, size, of=wall):
        lib = self.get("BM_%s_Library/%s:%d" % (series, arg, size), of)
        base = self.get("BM_%s_Baseline/%s:%d" % (series, arg, size), of)
        return lib, base


def fit(points, growth):
    """Least squares t = a + b·f(N) on the relative error (each point
    weighted by 1/t², so that sizes orders of magnitude apart count alike);
    returns (a, b, relative RMS)."""
    if len(points) < 2:
        return None
    f = (lambda n: math.log2(n) if n > 1 else 0.0) if growth == "lgN" else \
        (lambda n: float(n))
    xs = [f(n) for n, _ in points]
    ys = [t for _, t in points]
    ws = [1.0 / (y * y) for y in ys]
    sw = sum(ws)
    mx = sum(w * x for w, x in zip(ws, xs)) / sw
    my = sum(w * y for w, y in zip(ws, ys)) / sw
    sxx = sum(w * (x - mx) ** 2 for w, x in zip(ws, xs))
    if sxx == 0:
        return None
    b = sum(w * (x - mx) * (y - my) for w, x, y in zip(ws, xs, ys)) / sxx
    a = my - b * mx
    rms = math.sqrt(sum(((a + b * x) - y) ** 2 / y ** 2
                        for x, y in zip(xs, ys)) / len(xs))
    return a, b, rms


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def verdict(ok):
    return "met" if ok else "**not met**"


class Report:
    def __init__(self, results, peak, learn=None):
        self.learn = learn
        self.run = Run(results)
        self.ctx = results["context"]
        self.peak = peak
        self.lines = []
        self.misses = []  # (what, why) of every missed target
        self.checked = 0

    def w(self, text=""):
        self.lines.append(text)

    def check(self, ok, what, why, names=()):
        """Counts a target; a miss is kept with its reason, marked noisy
        when the figures `names` varied more than NOISY_CV."""
        self.checked += 1
        cv = self.run.spread(*names)
        if cv > NOISY_CV:
            why += " (noisy: the repetitions vary by up to %.0f %%)" % (100 * cv)
        if not ok:
            self.misses.append((what, why))
        return ok

    def header(self):
        ctx = self.ctx
        self.w("# Performance\n")
        self.w("Written by `bench/run` from one run of `telvar_bench` (release "
               "build, the library reached through `libtelvar_tile.so`): each "
               "library figure beside its floor, the least work that gives "
               "the same answer, over the same bytes in the same process; "
               "%d repetitions interleaved at random, medians of the wall "
               "time unless a column says CPU. Only the ratios are claims; "
               "absolute times depend on the machine. `bench/telvar_bench.cc` "
               "says what each floor does. *Spread* is the larger coefficient "
               "of variation of the two figures over the repetitions; a "
               "missed target whose spread exceeds %.0f %% is marked noisy in "
               "the summary.\n" % (REPETITIONS, 100 * NOISY_CV))
        self.w("- CPU: %s, %d cores, caches %s" % (
            cpu_model(), ctx.get("num_cpus", 0), ", ".join(
                "L%d %s %d KiB" % (c["level"], c["type"], c["size"] // 1024)
                for c in ctx.get("caches", []))))
        self.w("- Date: %s" % ctx.get("date", ""))
        load = ctx.get("load_avg")
        if load:
            self.w("- Load average when the run started: %s (library and "
                   "floor run interleaved, so both see the machine's other "
                   "work)" % ", ".join("%.2f" % x for x in load))
        self.w()

    def series_table(self, series, title, arg, target, from_size):
        sizes = self.run.sizes("BM_%s_Library" % series, arg)
        rows = []
        for size in sizes:
            lib, base = self.run.pair(series, arg, size)
            if lib is None or base is None:
                continue
            ratio = lib / base
            cv = self.run.spread("BM_%s_Library/%s:%d" % (series, arg, size),
                                 "BM_%s_Baseline/%s:%d" % (series, arg, size))
            applies = target is not None and size >= from_size
            mark = "—"
            if applies:
                ok = self.check(
                    ratio <= target, "%s, %d %s" % (LABELS[series], size, arg),
                    self.why(series, arg, size, lib, base),
                    ("BM_%s_Library/%s:%d" % (series, arg, size),
                     "BM_%s_Baseline/%s:%d" % (series, arg, size)))
                mark = verdict(ok)
            rows.append("| %d | %s | %s | %.2f× | %.0f %% | %s |" % (
                size, fmt_time(lib), fmt_time(base), ratio, 100 * cv, mark))
        if not rows:
            return
        goal = ""
        if target is not None:
            goal = " (target ≤ %.2f×%s)" % (
                target, " from %d %s" % (from_size, arg) if from_size else "")
        self.w("## %s%s\n" % (title, goal))
        self.w("| %s | library | floor | ratio | spread | target |" % arg)
        self.w("|---|---|---|---|---|---|")
        self.lines.extend(rows)
        self.w()

    def why(self, series, arg, size, lib, base):
        """The measured reason of a miss, from this run's numbers only."""
        run = self.run
        text = "%s against %s, %s more per call" % (
            fmt_time(lib), fmt_time(base), fmt_time(lib - base))
        if series == "PositionShown":
            hidden, hidden_base = run.pair("PositionHidden", arg, size)
            host = run.get("BM_InfoLine_Host")
            write = run.get("BM_InfoLine_Write")
            if None not in (hidden, hidden_base):
                text += ("; the shown line adds %s to the library's lookup and "
                         "%s (the bare write) to the floor" % (
                             fmt_time(lib - hidden),
                             fmt_time(base - hidden_base)))
            if None not in (host, write):
                text += ("; the line's text alone costs %s through the host's "
                         "formatting, its write %s" % (fmt_time(host),
                                                        fmt_time(write)))
            if None not in (hidden, hidden_base, write):
                # What the ratio would be with a text that costs nothing
                # beyond the library's own write of it.
                text += ("; with the text free of cost the library would "
                         "take about %s (%.2f× the floor)" % (
                             fmt_time(hidden + write),
                             (hidden + write) / base))
        elif series.startswith("Load"):
            one_lib, one_base = run.pair(series, arg, 1)
            if None not in (one_lib, one_base):
                text += ("; a tile of one AP costs %s against %s, a fixed %s "
                         "per load" % (fmt_time(one_lib), fmt_time(one_base),
                                       fmt_time(one_lib - one_base)))
        return text

    def locate_growth(self):
        run = self.run
        sizes = run.sizes("BM_LocateMac_Library", "tiles")
        if len(sizes) < 2:
            return
        lo, hi = sizes[0], sizes[-1]
        lib_lo, base_lo = run.pair("LocateMac", "tiles", lo)
        lib_hi, base_hi = run.pair("LocateMac", "tiles", hi)
        if None in (lib_lo, base_lo, lib_hi, base_hi):
            return
        self.w("From %d to %d tiles the cost per MAC grows %.2f× for the "
               "locate tool and %.2f× for its floor (one position lookup in "
               "the right tile).\n" % (lo, hi, lib_hi / lib_lo,
                                        base_hi / base_lo))

    def locate_memory(self):
        loc = (self.peak or {}).get("locate")
        if not loc:
            return
        runs = {(r["layout"], r["scans"]): r for r in loc["runs"]}
        none = runs.get(("adjacent", 0))
        counts = sorted(n for layout, n in runs if n > 0 and
                        layout == "adjacent")
        if none is None or not counts:
            return
        self.w("### Peak memory of the locate tool against the scans it "
               "reads (target: with each scan's lines adjacent, ≤ 1.10× the "
               "peak on a file of no scans)\n")
        self.w("`telvar-tile locate` on %d tiles of %d APs, each run a "
               "process of its own; peak resident memory (the child's "
               "maxrss). Scans of %d APs; *adjacent*: each scan's lines "
               "together, ids rising; *interleaved*: groups of %d scans "
               "whose lines are dealt in turn. On a file of no scans the "
               "tool peaks at %d KiB.\n" % (
                   loc["tiles"], loc["aps_per_tile"], loc["aps_per_scan"],
                   loc["scans_open"], none["kib"]))
        self.w("| scans | file | adjacent | ratio | target | interleaved | "
               "interleaved, above no scans, per scan |")
        self.w("|---|---|---|---|---|---|---|")
        for n in counts:
            adj = runs[("adjacent", n)]
            inter = runs.get(("interleaved", n))
            ratio = adj["kib"] / none["kib"]
            ok = self.check(ratio <= 1.10,
                            "locate's peak memory at %d scans" % n,
                            "%d KiB against %d KiB on no scans (%.2f×)" % (
                                adj["kib"], none["kib"], ratio))
            self.w("| %d | %.1f MiB | %d KiB | %.2f× | %s | %s | %s |" % (
                n, adj["bytes"] / 1048576.0, adj["kib"], ratio, verdict(ok),
                "%d KiB" % inter["kib"] if inter else "—",
                "%.0f B" % ((inter["kib"] - none["kib"]) * 1024.0 / n)
                if inter else "—"))
        self.w()

    def sqlite(self):
        run = self.run
        rows = []
        for size in run.sizes("BM_PositionSqlite_File", "aps"):
            hidden = run.get("BM_PositionHidden_Library/aps:%d" % size)
            shown = run.get("BM_PositionShown_Library/aps:%d" % size)
            default = run.get("BM_PositionSqlite_File/aps:%d" % size)
            tuned = run.get("BM_PositionSqlite_FileExclusive/aps:%d" % size)
            memory = run.get("BM_PositionSqlite_Memory/aps:%d" % size)
            if None in (hidden, shown, default, tuned, memory):
                continue
            fd, ft = default / hidden, tuned / hidden
            names = ("BM_PositionHidden_Library/aps:%d" % size,
                     "BM_PositionSqlite_File/aps:%d" % size)
            ok_d = self.check(fd >= 10, "SQLite default file, %d APs" % size,
                              "the library answers in %s, SQLite in %s" % (
                                  fmt_time(hidden), fmt_time(default)), names)
            floor = run.get("BM_PositionHidden_Baseline/aps:%d" % size)
            why = ("the library answers in %s, SQLite with exclusive locking "
                   "in %s" % (fmt_time(hidden), fmt_time(tuned)))
            if floor:
                why += ("; the floor of the library's lookup, a search and one "
                        "pread of the record, alone takes %s (%.1f× faster "
                        "than SQLite), as the record is read from the file on "
                        "every lookup while SQLite answers from its own page "
                        "cache" % (fmt_time(floor), tuned / floor))
            ok_t = self.check(ft >= 3, "SQLite exclusive locking, %d APs" %
                              size, why,
                              ("BM_PositionHidden_Library/aps:%d" % size,
                               "BM_PositionSqlite_FileExclusive/aps:%d" % size))
            rows.append("| %d | %s | %s | %s | %s | %s | %.1f× %s | %.1f× %s "
                        "|" % (size, fmt_time(hidden), fmt_time(shown),
                               fmt_time(default), fmt_time(tuned),
                               fmt_time(memory), fd, verdict(ok_d), ft,
                               verdict(ok_t)))
        if not rows:
            return
        self.w("## Position lookup vs SQLite keyed by MAC (targets, info line "
               "hidden: ≥ 10× faster than a file with default settings, ≥ 3× "
               "than a file with `PRAGMA locking_mode=EXCLUSIVE`)\n")
        self.w("With default settings SQLite takes and drops the file's lock "
               "on every query; with exclusive locking it keeps it, as a user "
               "who owns the file would tune it.\n")
        self.w("| APs | library, line hidden | library, line shown | SQLite "
               "file, default | SQLite file, exclusive | SQLite in memory | "
               "× faster than default | × faster than exclusive |")
        self.w("|---|---|---|---|---|---|---|---|")
        self.lines.extend(rows)
        self.w()

    def info_line(self):
        run = self.run
        host = run.get("BM_InfoLine_Host")
        snp = run.get("BM_InfoLine_Snprintf")
        write = run.get("BM_InfoLine_Write")
        if None in (host, write):
            return
        ok = self.check(host <= write, "Info line formatting",
                        "the text costs %s, the write %s" % (fmt_time(host),
                                                              fmt_time(write)),
                        ("BM_InfoLine_Host", "BM_InfoLine_Write"))
        self.w("## The found-AP info line (target: formatting no dearer than "
               "the write)\n")
        self.w("| the line's text through the host's log formatting | the "
               "same text through `snprintf` | the bare write of a line as "
               "long | target |")
        self.w("|---|---|---|---|")
        self.w("| %s | %s | %s | %s |" % (
            fmt_time(host), fmt_time(snp) if snp else "—", fmt_time(write),
            verdict(ok)))
        self.w()

    def history_save(self):
        run = self.run
        rows = []
        points = {"cpu": [], "base_cpu": []}
        for size in run.sizes("BM_HistorySave_Library", "tiles"):
            lib_w, base_w = run.pair("HistorySave", "tiles", size)
            lib_c, base_c = run.pair("HistorySave", "tiles", size, cpu)
            if None in (lib_w, base_w, lib_c, base_c):
                continue
            points["cpu"].append((size, lib_c))
            points["base_cpu"].append((size, base_c))
            names = ("BM_HistorySave_Library/tiles:%d" % size,
                     "BM_HistorySave_Baseline/tiles:%d" % size)
            ok_c = self.check(lib_c / base_c <= 1.3,
                              "History save CPU, %d tiles" % size,
                              "CPU %s against %s%s" % (
                                  fmt_time(lib_c), fmt_time(base_c),
                                  self.save_fits()), names)
            ok_w = self.check(lib_w / base_w <= 1.1,
                              "History save wall, %d tiles" % size,
                              "wall %s against %s, CPU %s against %s%s" % (
                                  fmt_time(lib_w), fmt_time(base_w),
                                  fmt_time(lib_c), fmt_time(base_c),
                                  self.save_wall_gap(size)), names)
            rows.append("| %d | %s | %s | %.2f× %s | %s | %s | %.2f× %s |" % (
                size, fmt_time(lib_c), fmt_time(base_c), lib_c / base_c,
                verdict(ok_c), fmt_time(lib_w), fmt_time(base_w),
                lib_w / base_w, verdict(ok_w)))
        if not rows:
            return
        self.w("## Usage history save vs write + SHA-1 + the same two fsyncs "
               "+ rename (targets: CPU ≤ 1.30× and linear, wall ≤ 1.10×)\n")
        self.w("| tiles | library CPU | floor CPU | ratio | library wall | "
               "floor wall | ratio |")
        self.w("|---|---|---|---|---|---|---|")
        self.lines.extend(rows)
        self.w()
        pts = points["cpu"]
        if len(pts) >= 3:
            per = [(t2 - t1) / (n2 - n1)
                   for (n1, t1), (n2, t2) in zip(pts, pts[1:])]
            spread = max(per) / min(per) if min(per) > 0 else float("inf")
            ok = self.check(spread <= 1.25, "History save CPU linear",
                            "the CPU per added tile runs from %s to %s" % (
                                fmt_time(min(per)), fmt_time(max(per))))
            self.w("The library's CPU per added tile between the sizes run: "
                   "%s; the largest is %.2f× the smallest (linear when at "
                   "most 1.25×: %s).\n" % (
                       ", ".join(fmt_time(p) for p in per), spread,
                       verdict(ok)))

    def save_wall_gap(self, size):
        """Where a save's wall time beyond the floor's goes, as a clause:
        the part of it the CPU accounts for, and the library's CPU per
        record against the floor's per byte written."""
        run = self.run
        lib_w, base_w = run.pair("HistorySave", "tiles", size)
        lib_c, base_c = run.pair("HistorySave", "tiles", size, cpu)
        gap_w, gap_c = lib_w - base_w, lib_c - base_c
        if gap_w <= 0:
            return ""
        if gap_c >= gap_w:
            out = ("; the %s more wall time is all more CPU (%s more)" % (
                fmt_time(gap_w), fmt_time(gap_c)))
        elif gap_c > 0:
            out = ("; of the %s more wall time, %s (%.0f %%) is more CPU and "
                   "%s more time off the CPU" % (
                       fmt_time(gap_w), fmt_time(gap_c), 100 * gap_c / gap_w,
                       fmt_time(gap_w - gap_c)))
        else:
            out = ("; the library takes no more CPU, the %s more wall time "
                   "is all time off the CPU" % fmt_time(gap_w))
        lib = run.m.get("BM_HistorySave_Library/tiles:%d" % size, {})
        base = run.m.get("BM_HistorySave_Baseline/tiles:%d" % size, {})
        records = lib.get("records")
        size_bytes = base.get("file_bytes")
        if records and size_bytes:
            out += ("; the library's CPU comes to %s per record of its %d "
                    "(%s of it beyond the floor's), the floor's, which writes "
                    "the bytes already encoded, to %s per byte of its %d (%s "
                    "per record)" % (
                        fmt_time(lib_c / records), records,
                        fmt_time(max(gap_c, 0.0) / records),
                        fmt_time(base_c / size_bytes), size_bytes,
                        fmt_time(base_c / records)))
        return out

    def save_fits(self):
        """The saves' CPU fits, constant and per tile, as a clause."""
        parts = []
        for side in ("Library", "Baseline"):
            family = "BM_HistorySave_%s" % side
            pts = [(n, self.run.get("%s/tiles:%d" % (family, n), cpu))
                   for n in self.run.sizes(family, "tiles")]
            result = fit([(n, t) for n, t in pts if t], "N")
            if result is None:
                return ""
            parts.append(result)
        (la, lb, _), (ba, bb, _) = parts
        return ("; fitted, the library's save costs %s + %s per tile of CPU, "
                "the floor's %s + %s" % (fmt_time(la), fmt_time(lb),
                                         fmt_time(ba), fmt_time(bb)))

    def peak_memory(self):
        p = self.peak
        lib = p["library_kib"] - p["idle_kib"]
        floor = p["floor_kib"] - p["idle_kib"]
        index = p.get("index_kib")
        crypto = p.get("sha1_kib", p["idle_kib"]) - p["idle_kib"]
        if not index:
            return
        need = index + crypto
        ratio = lib / need
        ok = self.check(ratio <= 1.15, "Peak memory of a 1 000 000-AP load",
                        "%d KiB above an idle process for an index of %d KiB "
                        "and %d KiB that libcrypto holds once it has digested"
                        % (lib, index, crypto))
        self.w("## Peak memory of a 1 000 000-AP load with digest check "
               "(target ≤ 1.15× what the load cannot do without)\n")
        self.w("Resident memory above an idle process, each measured in a "
               "fresh one. The load cannot do without the index the lookups "
               "need, %d KiB, and the memory libcrypto holds once it has run "
               "one SHA-1 (a process that digests one byte: %d KiB), "
               "together %d KiB. The library's load peaks at %d KiB: "
               "**%.2f×** that (%s); %.2f× the index alone. A floor that "
               "fills the index from the MAC section through a small buffer, "
               "without digest, peaks at %d KiB.\n" % (
                   index, crypto, need, lib, ratio, verdict(ok), lib / index,
                   floor))
        self.libcrypto_pages(p, crypto)

    def libcrypto_pages(self, p, crypto):
        """What the memory libcrypto holds is, from the same run."""
        keys = ("idle_libcrypto_kib", "sha1_libcrypto_kib",
                "library_libcrypto_kib", "init_libcrypto_kib",
                "fetched_libcrypto_kib", "oneshot_libcrypto_kib")
        if any(p.get(k, -1) < 0 for k in keys):
            return
        base = p["idle_libcrypto_kib"]
        pages = p["sha1_libcrypto_kib"] - base
        lib_pages = p["library_libcrypto_kib"] - base
        init = p["init_libcrypto_kib"] - base
        fetched = p["fetched_libcrypto_kib"] - base
        oneshot = p["oneshot_libcrypto_kib"] - base
        self.w("Of the %d KiB that libcrypto holds once it has digested, "
               "%d KiB are pages of its own library file made resident "
               "(file pages, which every process that maps the library "
               "shares), the rest, %d KiB, its heap and the process's other "
               "pages. Its initialisation with the "
               "configuration loaded, before any digest, makes %d KiB of "
               "them resident; a digest through a SHA-1 fetched explicitly "
               "makes %d KiB resident, the one-shot EVP_Digest %d KiB, the "
               "library's load %d KiB.\n" % (
                   crypto, pages, crypto - pages, init, fetched, oneshot,
                   lib_pages))

    def fits(self):
        run = self.run
        rows = []
        for series, _, arg, _, _, growth in SERIES + [
                ("HistorySave", "", "tiles", None, 0, "N")]:
            for side in ("Library", "Baseline"):
                family = "BM_%s_%s" % (series, side)
                pts = [(n, run.get("%s/%s:%d" % (family, arg, n)))
                       for n in run.sizes(family, arg)]
                pts = [(n, t) for n, t in pts if t]
                result = fit(pts, growth)
                if result is None:
                    continue
                a, b, rms = result
                rows.append("| %s %s | %s + %s × %s | %.0f %% |" % (
                    series, "library" if side == "Library" else "floor",
                    fmt_time(a), fmt_time(b), growth, 100 * rms))
        if not rows:
            return
        self.w("## How cost grows\n")
        self.w("Each series fitted alone over its own sizes (wall time "
               "medians): a constant plus a slope times N or log₂ N, by least "
               "squares on the relative error; RMS is the fit's relative "
               "error.\n")
        self.w("| series | fit | RMS |")
        self.w("|---|---|---|")
        self.lines.extend(rows)
        self.w()

    def learn_check(self, ok, what, why, spread):
        if spread > NOISY_CV:
            why += (" (noisy: the repetitions vary by up to %.0f %%)" %
                    (100 * spread))
        return self.check(ok, what, why)

    def learn_section(self):
        if self.learn:
            self.lines.extend(LearnSection(self.learn,
                                           self.learn_check).build())

    def missed(self):
        self.w("## Summary\n")
        if not self.misses:
            self.w("All %d checked targets are met.\n" % self.checked)
            return
        self.w("%d of %d checked targets are missed; each with what this run "
               "measured for it:\n" % (len(self.misses), self.checked))
        for what, why in self.misses:
            self.w("- %s: %s." % (what, why))
        self.w()

    def build(self):
        self.header()
        for series, title, arg, target, from_size, _ in SERIES:
            self.series_table(series, title, arg, target, from_size)
        self.locate_growth()
        self.locate_memory()
        self.sqlite()
        self.info_line()
        self.history_save()
        self.peak_memory()
        self.learn_section()
        self.fits()
        self.missed()
        return "\n".join(self.lines)


MERGED = ("These figures come from a run of their own, merged into the "
          "report of the suite's last full run; this section checks %d "
          "targets.")


def merge_learn(doc, learn):
    """`doc` with the learn section of `learn` in place of the one it had,
    and its targets counted into the summary."""
    misses = []
    checked = [0]

    def check(ok, what, why, spread):
        checked[0] += 1
        if spread > NOISY_CV:
            why += (" (noisy: the repetitions vary by up to %.0f %%)" %
                    (100 * spread))
        if not ok:
            misses.append("- %s: %s." % (what, why))
        return ok

    section = LearnSection(learn, check).build()
    section.append(MERGED % checked[0] + "\n")
    lines = doc.rstrip("\n").split("\n")
    # Drop the learn section merged before, with the count of the targets
    # it checked, and its misses from the summary.
    out, part, dropped = [], None, 0
    merged = re.compile(MERGED.replace(".", r"\.").replace("%d", r"(\d+)"))
    for line in lines:
        if line.startswith("## ") or line.startswith("<!--"):
            part = line
        m = merged.search(line)
        if m and part.startswith("## Learning APs"):
            dropped = int(m.group(1))
        if part is not None and (
                part.startswith("## Learning APs") or
                (part == "## Summary" and line.startswith("- learn"))):
            continue
        out.append(line)
    at = next((i for i, l in enumerate(out) if l == "## How cost grows"),
              next((i for i, l in enumerate(out) if l == "## Summary"),
                   len(out)))
    out[at:at] = section
    if "## Summary" not in out:
        return "\n".join(out) + "\n"
    start = out.index("## Summary")
    end = next((i for i in range(start + 1, len(out))
                if out[i].startswith("## ") or out[i].startswith("<!--")),
               len(out))
    while end > start + 1 and out[end - 1] == "":
        end -= 1
    missed = sum(1 for l in out[start:end] if l.startswith("- ")) + len(misses)
    for i in range(start, end):
        m = re.match(r"^(\d+) of (\d+) checked targets are missed|"
                     r"^All (\d+) checked targets are met", out[i])
        if m:
            total = int(m.group(2) or m.group(3)) - dropped + checked[0]
            out[i] = ("All %d checked targets are met." % total if not missed
                      else "%d of %d checked targets are missed; each with "
                      "what this run measured for it:" % (missed, total))
    out[end:end] = misses
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--merge-learn":
        doc = open(sys.argv[2]).read()
        learn = json.load(open(sys.argv[3]))
        sys.stdout.write(merge_learn(doc, learn))
        return
    results = json.load(open(sys.argv[1]))
    peak = json.load(open(sys.argv[2]))
    learn = json.load(open(sys.argv[3])) if len(sys.argv) > 3 else None
    print(Report(results, peak, learn).build())


main()
