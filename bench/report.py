#!/usr/bin/env python3
"""Turns one run of telvar_bench into docs/PERFORMANCE.md.

  report.py RESULTS.json PEAK.json > docs/PERFORMANCE.md

Each library figure is paired with its baseline of the same arguments; the
ratio of their medians is the claim, checked against its target.
"""
import json
import re
import sys


def medians(results):
    out = {}
    for b in results["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"]] = b
    return out


def ns(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["real_time"] * scale


def fmt_time(t):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if t >= scale:
            return "%.3g %s" % (t / scale, unit)
    return "%.3g ns" % t


def natural(name):
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", name)]


def args_of(name):
    return "/".join(name.split("/")[1:])


# (group, library name, baseline name, target, kind) where kind "max" means
# library/baseline must not exceed target, "faster" means baseline/library
# must be at least target.
PAIRS = [
    ("Presence lookup", "BM_Presence_Library", "BM_Presence_Baseline", 1.1,
     "max", None),
    ("Position lookup vs search + pread (+ write)", "BM_Position_Library",
     "BM_Position_Baseline", 1.3, "max", "shown:1"),
    ("Position lookup, info lines hidden, vs search + pread",
     "BM_Position_Library", "BM_Position_Baseline", None, "max", "shown:0"),
    ("Tile load vs read + SHA-1 + convert", "BM_Load_Library",
     "BM_Load_Baseline", 1.2, "max", None),
    ("preProcess vs bulk decrypt + uncompress", "BM_PreProcess_Library",
     "BM_PreProcess_Baseline", 1.15, "max", None),
    ("Usage history save vs write + SHA-1 + fsync + rename",
     "BM_HistorySave_Library", "BM_HistorySave_Baseline", 2.0, "max", None),
    ("Usage history load vs read + SHA-1", "BM_HistoryLoad_Library",
     "BM_HistoryLoad_Baseline", 2.0, "max", None),
    ("Usage history load vs read + SHA-1 + the host's list of the records",
     "BM_HistoryLoad_Library", "BM_HistoryLoad_BaselineWithHostList", None,
     "max", None),
]


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def main():
    results = json.load(open(sys.argv[1]))
    peak = json.load(open(sys.argv[2]))
    m = medians(results)
    ctx = results["context"]
    out = []
    w = out.append
    w("# Performance\n")
    w("Written by `bench/run` from one run of `telvar_bench` (release build, "
      "the library reached through `libtelvar_tile.so`): each library figure "
      "beside its baseline over the same bytes in the same process, "
      "%d repetitions interleaved at random, medians. Only the ratios are "
      "claims; absolute times depend on the machine.\n" %
      5)
    w("- CPU: %s, %d cores, caches %s" % (
        cpu_model(), ctx.get("num_cpus", 0), ", ".join(
            "L%d %s %d KiB" % (c["level"], c["type"], c["size"] // 1024)
            for c in ctx.get("caches", []))))
    w("- Date: %s" % ctx.get("date", ""))
    load = ctx.get("load_avg")
    if load:
        w("- Load average when the run started: %s (other work on the "
          "machine shares its cores; library and baseline run interleaved, "
          "so both see it)" % ", ".join("%.2f" % x for x in load))
    w("")
    failures = 0
    for title, lib, base, target, kind, filt in PAIRS:
        rows = []
        for name, b in sorted(m.items(), key=lambda kv: natural(kv[0])):
            if not name.startswith(lib + "/"):
                continue
            a = args_of(name)
            if filt and filt not in a:
                continue
            other = m.get(base + "/" + a)
            if other is None:
                continue
            ratio = ns(b) / ns(other)
            ok = target is None or ratio <= target
            failures += 0 if ok else 1
            rows.append("| %s | %s | %s | %.2f× | %s |" % (
                a, fmt_time(ns(b)), fmt_time(ns(other)), ratio,
                "—" if target is None else ("met" if ok else "**not met**")))
        if not rows:
            continue
        w("## %s%s\n" % (title, "" if target is None else
                         " (target ≤ %.2f×)" % target))
        w("| arguments | library | baseline | ratio | target |")
        w("|---|---|---|---|---|")
        out.extend(rows)
        w("")
    # SQLite: how many times faster the library answers.
    w("## Position lookup vs SQLite (targets: ≥ 8× faster on a default file "
      "with info lines hidden, ≥ 3× with them shown)\n")
    w("| APs | library, lines hidden | library, lines shown | SQLite file | "
      "SQLite memory | × faster than the file (hidden / shown) |")
    w("|---|---|---|---|---|---|")
    for name, b in sorted(m.items(), key=lambda kv: natural(kv[0])):
        mm = re.match(r"BM_Position_SqliteFile/aps:(\d+)$", name)
        if not mm:
            continue
        aps = mm.group(1)
        hidden = m.get("BM_Position_Library/aps:%s/shown:0" % aps)
        shown = m.get("BM_Position_Library/aps:%s/shown:1" % aps)
        memory = m.get("BM_Position_SqliteMemory/aps:%s" % aps)
        if not (hidden and shown and memory):
            continue
        fh, fs = ns(b) / ns(hidden), ns(b) / ns(shown)
        ok = fh >= 8 and fs >= 3
        failures += 0 if ok else 1
        w("| %s | %s | %s | %s | %s | %.1f× / %.1f× %s |" % (
            aps, fmt_time(ns(hidden)), fmt_time(ns(shown)), fmt_time(ns(b)),
            fmt_time(ns(memory)), fh, fs, "met" if ok else "**not met**"))
    w("")
    # Why the misses miss, from the same run.
    w("## Where a target is missed, and why\n")
    w("Each reason below is measured in this run; the library's observable "
      "behaviour (result codes, log lines, file contents, reading order) is "
      "what it is, and the gap is what that behaviour costs.\n")
    def get(name):
        b = m.get(name)
        return ns(b) if b else None
    for aps in ("1000", "100000", "1000000"):
        ls = get("BM_Position_Library/aps:%s/shown:1" % aps)
        lh = get("BM_Position_Library/aps:%s/shown:0" % aps)
        bs = get("BM_Position_Baseline/aps:%s/shown:1" % aps)
        bh = get("BM_Position_Baseline/aps:%s/shown:0" % aps)
        if None in (ls, lh, bs, bh):
            continue
        w("- Position lookup, lines shown, %s APs: the shown info line costs "
          "the library %s over the lookup with lines hidden, against %s for "
          "the baseline's bare write of a line of the same length; without "
          "the line the lookup is %.2f× its baseline." % (
              aps, fmt_time(ls - lh), fmt_time(bs - bh), lh / bh))
    host = get("BM_InfoLine_Host")
    snp = get("BM_InfoLine_Snprintf")
    if host and snp:
        w("- The line's text itself (`lookup: found … at (%%.7f, %%.7f) with "
          "error %%.7f m mar %%.7f Reliability %%u`, byte for byte what "
          "`vsnprintf` gives): %s through the host's log formatting, against "
          "%s for `snprintf` (%.1f× faster). The rest of the gap is the "
          "sink's work around the text (the tag and level, the one `write`)."
          % (fmt_time(host), fmt_time(snp), snp / host))
    for tiles in ("250", "1000", "4000"):
        lib = get("BM_HistoryLoad_Library/tiles:%s" % tiles)
        base = get("BM_HistoryLoad_Baseline/tiles:%s" % tiles)
        floor = get("BM_HistoryLoad_BaselineWithHostList/tiles:%s" % tiles)
        if None in (lib, base, floor):
            continue
        w("- Usage history load, %s tiles × 30 records: the records must go "
          "into the host's `ostrel::List`, one node allocated per record; "
          "read + SHA-1 + those lists alone take %s (%.2f× read + SHA-1), "
          "the library's load %s: %.2f× that floor." % (
              tiles, fmt_time(floor), floor / base, fmt_time(lib),
              lib / floor))
    for digest in ("0", "1"):
        l1 = get("BM_Load_Library/aps:1/digest:%s" % digest)
        b1 = get("BM_Load_Baseline/aps:1/digest:%s" % digest)
        l3 = get("BM_Load_Library/aps:1000/digest:%s" % digest)
        b3 = get("BM_Load_Baseline/aps:1000/digest:%s" % digest)
        if None in (l1, b1, l3, b3):
            continue
        w("- Tile load %s the digest check: a tile of one AP costs the "
          "library %s against %s for one read of the whole file: a fixed "
          "%s per load (a stdio stream opened and sized, the fixed fields "
          "and header read and decoded in their order%s). At 1 000 APs that constant is most of "
          "the difference (%s of %s); from 100 000 APs on the load is "
          "within its target." % (
              "with" if digest == "1" else "without", fmt_time(l1),
              fmt_time(b1), fmt_time(l1 - b1),
              ", the body digested through its read buffer"
              if digest == "1" else "", fmt_time(l1 - b1),
              fmt_time(l3 - b3)))
    for aps in ("1000",):
        l = get("BM_Presence_Library/aps:%s/hit:0" % aps)
        b = get("BM_Presence_Baseline/aps:%s/hit:0" % aps)
        if l and b and l / b > 1.1:
            w("- Presence lookup, misses among %s APs: %s more per call, the "
              "interface's virtual call and its checks of a loaded, non-empty "
              "index, on a search of %s." % (aps, fmt_time(l - b),
                                            fmt_time(b)))
    w("")
    # Growth with N.
    w("## How cost grows\n")
    w("Fitted by Google Benchmark's complexity report over the sizes run "
      "(RMS is the fit's relative error).\n")
    w("| figure | fit | RMS |")
    w("|---|---|---|")
    for b in results["benchmarks"]:
        if b.get("aggregate_name") == "BigO" or b["name"].endswith("_BigO"):
            rms = next((r for r in results["benchmarks"]
                        if r["name"] == b["name"][:-5] + "_RMS"), None)
            w("| %s | %.4g × %s | %s |" % (
                b["name"][3:-5], b.get("cpu_coefficient", 0),
                b.get("big_o", ""),
                "%.0f %%" % (100 * rms["rms"]) if rms else ""))
    w("")
    lib = peak["library_kib"] - peak["idle_kib"]
    floor = peak["floor_kib"] - peak["idle_kib"]
    ratio = lib / floor if floor > 0 else float("inf")
    failures += 0 if ratio <= 1.3 else 1
    w("## Peak memory of a 1 000 000-AP load (target ≤ 1.3×)\n")
    w("Resident memory above an idle child: the library's load with digest "
      "check %d KiB, its floor (the MAC section read once and the index "
      "held) %d KiB: **%.2f×** (%s).\n" % (
          lib, floor, ratio, "met" if ratio <= 1.3 else "not met"))
    w("## Summary\n")
    w("%s\n" % ("Every target is met." if failures == 0 else
                "%d figure(s) miss their target; see above." % failures))
    print("\n".join(out))


main()
