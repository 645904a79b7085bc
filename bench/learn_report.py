"""The learn section of docs/PERFORMANCE.md, from one run of
`telvar_bench --learn` (see bench/learn_suite.h). Every figure and every
sentence comes from that run's numbers."""
import math
import re
import statistics

# Targets: the learner's wall time against its floor's, its peak memory
# growth per distinct AP at the largest size, and how far its cost per row
# may vary between sizes for it to count as linear in rows.
RATIO_TARGET = 1.30
BYTES_PER_AP_TARGET = 120
LINEAR_SPREAD = 1.25
NOISY_CV = 0.10

# Profile symbols grouped by what they do, first match wins.
GROUPS = [
    ("the CSV reader", r"CsvRecordReader"),
    ("number parsing", r"strto[dlf]|__mpn_|round_and_return|str_to_mpn"),
    ("the AP table", r"ApTable|_Hashtable|unordered_|_Prime_rehash|"
     r"_Hash_bytes"),
    ("the accumulator", r"ApObservationAccumulator|LocalFrame"),
    ("allocation and copies", r"malloc|free|operator new|operator delete|"
     r"memmove|memcpy|_M_replace|_M_mutate|_M_append|push_back"),
    ("the log reader's row checks", r"WigleLogReader|ParseMac|GpsTrackCheck|"
     r"IsOptOutSsid|ParseFirstSeen"),
    ("the learner's row intake", r"ApLearner"),
    ("the kernel (page faults, reads)", r"^\[kernel\]"),
]


def median(values):
    return statistics.median(values)


def cv(values):
    if len(values) < 2:
        return 0.0
    mean = statistics.mean(values)
    return statistics.stdev(values) / mean if mean else 0.0


def bytes_per_ap(run):
    return (run["hwm_after_kib"] - run["rss_before_kib"]) * 1024.0 / run["aps"]


def fit_rows(points):
    """Least squares t = a + b·rows on the relative error; (a, b, RMS)."""
    if len(points) < 2:
        return None
    ws = [1.0 / (t * t) for _, t in points]
    sw = sum(ws)
    mx = sum(w * n for w, (n, _) in zip(ws, points)) / sw
    my = sum(w * t for w, (_, t) in zip(ws, points)) / sw
    sxx = sum(w * (n - mx) ** 2 for w, (n, _) in zip(ws, points))
    if sxx == 0:
        return None
    b = sum(w * (n - mx) * (t - my) for w, (n, t) in zip(ws, points)) / sxx
    a = my - b * mx
    rms = math.sqrt(sum(((a + b * n) - t) ** 2 / t ** 2 for n, t in points)
                    / len(points))
    return a, b, rms


def fmt_seconds(s):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6)):
        if abs(s) >= scale:
            return "%.3g %s" % (s / scale, unit)
    return "%.3g ns" % (s / 1e-9)


def fmt_rate(r):
    return "%.2f M" % (r / 1e6) if r >= 1e6 else "%.0f k" % (r / 1e3)


def short_symbol(symbol):
    """A C++ symbol without its template and function arguments."""
    out, depth = "", 0
    for ch in symbol:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth = max(0, depth - 1)
        elif depth == 0:
            out += ch
    # perf pads the symbol column; what follows the padding is not a name.
    return re.sub(r"\s{2,}.*$", "", out.strip())


def profile_clause(learn):
    """The learner's profile as a clause, or ""."""
    profile = learn.get("profile") or []
    if not profile:
        return ""
    shares = {}
    for share, symbol in profile:
        for group, pattern in GROUPS:
            if re.search(pattern, symbol):
                shares[group] = shares.get(group, 0.0) + share
                break
    parts = ["%s %.0f %%" % (g, s) for g, s in
             sorted(shares.items(), key=lambda kv: -kv[1]) if s >= 1]
    top = ", ".join("`%s` %.1f %%" % (short_symbol(sym), share)
                    for share, sym in profile[:4])
    return ("; `perf` over the learner at %d APs finds %s of its samples in "
            "these parts: %s (the heaviest symbols: %s)" % (
                learn.get("profile_aps", 0),
                "%.0f %%" % sum(shares.values()),
                ", ".join(parts) if parts else "no named part", top))


class LearnSection:
    """Builds the section's lines; `check(ok, what, why, cv)` counts a
    target and keeps a miss, as the report does for every other target."""

    def __init__(self, learn, check):
        self.learn = learn
        self.check = check
        self.lines = []

    def w(self, text=""):
        self.lines.append(text)

    def build(self):
        learn = self.learn
        sizes = learn.get("sizes") or []
        if not sizes:
            return []
        largest = sizes[-1]["aps"]
        self.w("## Learning APs from a drive log (targets: ≤ %.2f× the floor, "
               "≤ %d bytes per AP at %d APs, linear in rows)\n" % (
                   RATIO_TARGET, BYTES_PER_AP_TARGET, largest))
        load = learn.get("load_avg")
        self.w("The learner as the learn command runs it (`ApLearner`: the "
               "log read to its end, then the APs estimated) against a floor "
               "that finds the same columns by name, splits each row at its "
               "commas, parses the Type, MAC, fix, accuracy, RSSI and "
               "FirstSeen and keeps a few sums per distinct AP in a hash map "
               "(`bench/learn_floor.cc`). The log is a synthetic drive, "
               "written for the run and removed after: four new APs heard "
               "each second, every leg driven %d times a day apart, so every "
               "AP has that many rows, all usable. Each side runs in a fresh "
               "process, %d repetitions alternating which goes first; "
               "figures are medians. *Bytes per AP* is the process's peak "
               "resident memory (VmHWM) after learning less its resident "
               "memory (VmRSS) before, over the distinct APs.%s\n" % (
                   sizes[0]["rows"] // sizes[0]["aps"],
                   learn.get("repetitions", 0),
                   (" Load average when this section's run started: %s." %
                    ", ".join("%.2f" % x for x in load)) if load else ""))
        self.w("| APs | rows | log | library rows/s | floor rows/s | ratio | "
               "spread | target | library bytes/AP | floor bytes/AP |")
        self.w("|---|---|---|---|---|---|---|---|---|---|")
        per_row = []
        points = {"library": [], "floor": []}
        for size in sizes:
            lib = median([r["wall_s"] for r in size["library"]])
            base = median([r["wall_s"] for r in size["floor"]])
            spread = max(cv([r["wall_s"] for r in size["library"]]),
                         cv([r["wall_s"] for r in size["floor"]]))
            rows = size["rows"]
            points["library"].append((rows, lib))
            points["floor"].append((rows, base))
            per_row.append((size["aps"], lib / rows))
            lib_b = median([bytes_per_ap(r) for r in size["library"]])
            base_b = median([bytes_per_ap(r) for r in size["floor"]])
            why = ("%s rows/s against %s, %s more per row%s" % (
                fmt_rate(rows / lib), fmt_rate(rows / base),
                fmt_seconds((lib - base) / rows), profile_clause(learn)))
            ok = self.check(lib / base <= RATIO_TARGET,
                            "learn, %d APs" % size["aps"], why, spread)
            self.w("| %d | %d | %.0f MB | %s | %s | %.2f× | %.0f %% | %s | "
                   "%.0f | %.0f |" % (
                       size["aps"], rows, size["bytes"] / 1e6,
                       fmt_rate(rows / lib), fmt_rate(rows / base),
                       lib / base, 100 * spread,
                       "met" if ok else "**not met**", lib_b, base_b))
            if size["aps"] == largest:
                self.memory(size, lib_b, base_b)
        self.w()
        self.linear(per_row)
        self.fits(points)
        return self.lines

    def memory(self, size, lib_b, base_b):
        acc = self.learn.get("accumulator_bytes")
        why = "%.0f bytes per AP against the floor's %.0f" % (lib_b, base_b)
        if acc:
            why += ("; the learner keeps one accumulator of %d bytes per AP "
                    "(its size in this build), before the table that finds "
                    "it and the list of learned APs" % acc)
        ok = self.check(lib_b <= BYTES_PER_AP_TARGET,
                        "learn memory, %d APs" % size["aps"], why, 0.0)
        self.memory_line = ("At %d APs the learner grows by %.0f bytes per "
                            "AP (target ≤ %d: %s), the floor by %.0f.\n" % (
                                size["aps"], lib_b, BYTES_PER_AP_TARGET,
                                "met" if ok else "**not met**", base_b))

    def linear(self, per_row):
        if getattr(self, "memory_line", None):
            self.w(self.memory_line)
        if len(per_row) < 2:
            self.w()
            return
        costs = [c for _, c in per_row]
        spread = max(costs) / min(costs)
        ok = self.check(spread <= LINEAR_SPREAD, "learn linear in rows",
                        "the learner's time per row runs from %s to %s" % (
                            fmt_seconds(min(costs)), fmt_seconds(max(costs))),
                        0.0)
        self.w("The learner's time per row: %s; the largest is %.2f× the "
               "smallest (linear when at most %.2f×: %s).\n" % (
                   ", ".join("%s at %d APs" % (fmt_seconds(c), n)
                             for n, c in per_row), spread, LINEAR_SPREAD,
                   "met" if ok else "**not met**"))

    def fits(self, points):
        rows = []
        for side in ("library", "floor"):
            result = fit_rows(points[side])
            if result is None:
                continue
            a, b, rms = result
            rows.append("| learn %s | %s + %s × rows | %.0f %% |" % (
                side, fmt_seconds(a), fmt_seconds(b), 100 * rms))
        if not rows:
            return
        self.w("Each side fitted alone over its own sizes (wall time "
               "medians, least squares on the relative error):\n")
        self.w("| series | fit | RMS |")
        self.w("|---|---|---|")
        self.lines.extend(rows)
        self.w()
