#!/usr/bin/env python3
"""How `learn` scales on a Dask cluster of this machine.

  cluster_scaling.py [--smoke] [--build DIR] [--doc docs/PERFORMANCE.md]
                     [--scratch DIR] [--workers 1,2,4,8]

Generates seeded WiGLE logs (by default about 30 M rows over 3 M distinct
APs) into a scratch folder, learns them with `telvar-tile learn` in one
process and with `python3 -m telvar_tile.cluster learn --local N` for each
N, checks that every AP list is the tool's byte for byte, and records the
wall time, rows per second, the peak resident memory of each worker
process and the speedup over the tool, with the machine's load average.
With --doc it writes the "Cluster scaling" section of that page between
its marker comments, leaving the rest as it is. --smoke runs the same on a
tiny input with 1 and 2 workers and writes nothing. The scratch folder is
removed at the end.
"""

import argparse
import datetime
import json
import math
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BEGIN = "<!-- cluster-scaling: written by bench/cluster_scaling.py -->"
END = "<!-- cluster-scaling: end -->"

# The targets the section judges against: a speedup of at least this share
# of N while N is within the machine's cores, and each worker's peak at
# most this share of the whole run's memory divided by N.
SPEEDUP_SHARE = 0.7
MEMORY_SHARE = 1.2

# The synthetic drives. Each log is one drive along a road of its own at
# SPEED_MPS, one sample a second; an AP beside the road is heard while the
# car is within its range along the road, so it gets about
# 2 * mean range / (speed * 1 s) = 10 rows.
SPEED_MPS = 10.0
AP_SPACING_M = 10.0
RANGE_M = (25.0, 75.0)
ROAD_GAP_DEG = 0.02  # between the roads of two logs: no AP is heard on both
METRES_PER_DEG_LAT = 111_195.0
# Shares of rows that teach nothing, as real logs hold them: Bluetooth
# sightings and fixes poorer than the learner's limit of 50 m.
BLUETOOTH_SHARE = 0.01
POOR_FIX_SHARE = 0.02

PRE_HEADER = ("WigleWifi-1.4,appRelease=1.0,model=bench,release=1,"
              "device=bench,display=bench,board=bench,brand=bench")
HEADER = ("MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,"
          "CurrentLongitude,AltitudeMeters,AccuracyMeters,Type")


def ap_macs(first, count, seed):
    """Distinct, universally administered unicast MACs of the APs numbered
    first..first+count-1: a bijection of 46-bit numbers (an odd multiplier
    modulo 2^46) with the two low bits of the first octet put in as 0."""
    import numpy
    index = numpy.arange(first, first + count, dtype=numpy.uint64)
    mask = numpy.uint64((1 << 46) - 1)
    v = (index * numpy.uint64(0x9E3779B97F4A7C15) +
         numpy.uint64(seed * 0x632BE59BD9B4E019 & ((1 << 46) - 1))) & mask
    return ((v >> numpy.uint64(40)) << numpy.uint64(42)) | (
        v & numpy.uint64((1 << 40) - 1))


def mac_texts(macs):
    import numpy
    octets = [(macs >> numpy.uint64(s)) & numpy.uint64(0xFF)
              for s in range(40, -8, -8)]
    return [":".join("%02x" % o for o in row)
            for row in numpy.stack(octets, axis=1).tolist()]


def write_drive(args):
    """Writes log `log` of a run: a drive past `aps` APs. Returns the rows
    written."""
    import numpy
    path, log, aps, seed = args
    rng = numpy.random.default_rng([seed, log])
    # The APs along the road, the range each is heard within, and the
    # samples (seconds of the drive) that hear each.
    along = numpy.cumsum(rng.exponential(AP_SPACING_M, aps))
    reach = rng.uniform(*RANGE_M, aps)
    step = SPEED_MPS
    first = numpy.ceil((along - reach) / step).astype(numpy.int64)
    last = numpy.floor((along + reach) / step).astype(numpy.int64)
    first = numpy.maximum(first, 0)
    heard = last - first + 1
    ap_of_row = numpy.repeat(numpy.arange(aps), heard)
    starts = numpy.cumsum(heard) - heard
    sample_of_row = first[ap_of_row] + (numpy.arange(len(ap_of_row)) -
                                        starts[ap_of_row])
    order = numpy.lexsort((along[ap_of_row], sample_of_row))
    ap_of_row = ap_of_row[order]
    sample_of_row = sample_of_row[order]

    # One fix a sample, shared by its rows: where the car is, give or take
    # the receiver's error.
    samples = int(sample_of_row.max()) + 1
    road_lat = 40.0 + ROAD_GAP_DEG * log
    per_deg_lon = METRES_PER_DEG_LAT * math.cos(math.radians(road_lat))
    car = numpy.arange(samples) * step
    error = rng.normal(0.0, 3.0, (samples, 2))
    lat = road_lat + error[:, 0] / METRES_PER_DEG_LAT
    lon = -5.0 + (car + error[:, 1]) / per_deg_lon
    accuracy = rng.uniform(3.0, 20.0, samples)
    poor = rng.random(samples) < POOR_FIX_SHARE
    accuracy[poor] = rng.uniform(60.0, 200.0, int(poor.sum()))
    start = datetime.datetime(2024, 1, 1, 6, 0, 0) + datetime.timedelta(
        days=log)
    # Rows of one second share their FirstSeen text; a day of driving at
    # most, so a new text a second is cheap enough.
    times = [(start + datetime.timedelta(seconds=s)).strftime(
        "%Y-%m-%d %H:%M:%S") for s in range(samples)]
    fixes = ["%.7f,%.7f,400,%.1f" % f
             for f in zip(lat.tolist(), lon.tolist(), accuracy.tolist())]

    macs = mac_texts(ap_macs(log * aps, aps, seed))
    distance = numpy.abs(car[sample_of_row] - along[ap_of_row])
    rssi = (-35 - 45 * distance / RANGE_M[1] -
            rng.uniform(0, 10, len(ap_of_row))).astype(numpy.int64)
    kind = numpy.where(rng.random(len(ap_of_row)) < BLUETOOTH_SHARE, "BT",
                       "WIFI")
    with open(path, "w") as out:
        out.write(PRE_HEADER + "\n" + HEADER + "\n")
        lines = []
        for ap, sample, level, what in zip(ap_of_row.tolist(),
                                           sample_of_row.tolist(),
                                           rssi.tolist(), kind.tolist()):
            lines.append("%s,net%d,[WPA2],%s,6,%d,%s,%s\n" % (
                macs[ap], ap % 1000, times[sample], level, fixes[sample],
                what))
            if len(lines) == 65536:
                out.write("".join(lines))
                lines = []
        out.write("".join(lines))
    return len(ap_of_row)


def generate(directory, logs, aps_per_log, seed, jobs):
    paths = [os.path.join(directory, "drive%03d.csv" % n) for n in range(logs)]
    with multiprocessing.Pool(jobs) as pool:
        rows = pool.map(write_drive, [(p, n, aps_per_log, seed)
                                      for n, p in enumerate(paths)])
    return paths, sum(rows)


# Running and measuring.

def vm_peak_kib(pid):
    """The peak resident memory (VmHWM) of process `pid`, or None once it
    is gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def is_worker(process):
    """A worker process of a LocalCluster: started by multiprocessing's
    spawn, unlike its resource tracker."""
    try:
        return any("spawn_main" in part for part in process.cmdline())
    except Exception:  # gone, or a zombie
        return False


class Run:
    """One measured run of `learn`: by the tool (workers 0) or on a
    LocalCluster of `workers` processes."""

    def __init__(self, workers, wall_s, cpu_s, peak_kib, worker_peaks_kib,
                 load, summary):
        self.workers = workers
        self.wall_s = wall_s
        self.cpu_s = cpu_s  # the command and every process it waited for
        self.peak_kib = peak_kib  # the command's own process
        self.worker_peaks_kib = worker_peaks_kib
        self.load = load  # the 1, 5 and 15 minute load averages at its start
        self.summary = summary

    def as_dict(self):
        return dict(self.__dict__)


def sample_peaks(parent, peaks, psutil):
    """Adds the peak memory of `parent` (key 0) and of each of its worker
    processes to `peaks`. VmHWM only grows, so the last sample of a process
    is its peak unless it grew in its final moments."""
    own = vm_peak_kib(parent.pid)
    if own is not None:
        peaks[0] = max(own, peaks.get(0, 0))
    try:
        children = parent.children(recursive=True)
    except psutil.Error:
        return
    for process in children:
        if process.pid in peaks or is_worker(process):
            peak = vm_peak_kib(process.pid)
            if peak is not None:
                peaks[process.pid] = max(peak, peaks.get(process.pid, 0))


def run_measured(command, env, workers, scratch):
    """Runs `command` (a learn printing its summary as JSON) in `scratch`,
    sampling the peak memory of its process and of every worker process it
    starts."""
    import psutil
    load = os.getloadavg()
    with tempfile.TemporaryFile("w+") as out, \
            tempfile.TemporaryFile("w+") as err:
        started = time.monotonic()
        child = subprocess.Popen(command, env=env, cwd=scratch, stdout=out,
                                 stderr=err)
        parent = psutil.Process(child.pid)
        peaks = {}
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid:
                break
            sample_peaks(parent, peaks, psutil)
            time.sleep(0.1)
        wall = time.monotonic() - started
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            err.seek(0)
            raise SystemExit("cluster_scaling: %s exited %d:\n%s" % (
                " ".join(command[:6]), child.returncode, err.read()[-4000:]))
        out.seek(0)
        summary = json.load(out)
    own = peaks.pop(0, 0)
    if workers == 0:
        # No children: the usage's peak is the tool's own, exactly.
        own = usage.ru_maxrss
    elif len(peaks) < workers:
        raise SystemExit("cluster_scaling: saw %d of %d workers" % (
            len(peaks), workers))
    return Run(workers, wall, usage.ru_utime + usage.ru_stime, own,
               sorted(peaks.values()), load, summary)


# The build.

def cache_value(build, name):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def module_python(build):
    """The Python the module of `build` is built for, or None when the
    build has no module (no pybind11 or Python headers)."""
    if not os.path.isfile(os.path.join(build, "python", "telvar_tile",
                                       "cluster.py")):
        return None
    return cache_value(build, "Python3_EXECUTABLE") or sys.executable


def build_targets(build, python):
    targets = ["telvar-tile"] + (["telvar_python_core"] if python else [])
    subprocess.run(["cmake", "--build", build, "--target", *targets],
                   check=True, stdout=subprocess.DEVNULL)


# The runs.

def same_bytes(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            block_x, block_y = x.read(1 << 20), y.read(1 << 20)
            if block_x != block_y:
                return False
            if not block_x:
                return True


def measure(build, python, logs, workers, scratch):
    """The tool's run, then each cluster run, each checked against the
    tool's AP list and summary; each cluster size again on a log of 100
    rows; and the cluster's stages in this process."""
    tool = os.path.join(build, "tools", "cli", "telvar-tile")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [os.path.join(os.path.abspath(build), "python")] +
        ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
    expected = os.path.join(scratch, "tool.csv")
    runs = [run_measured([tool, "learn", "--json", "-o", expected, *logs],
                         env, 0, scratch)]
    report("tool: %.1f s" % runs[0].wall_s)
    for n in workers:
        output = os.path.join(scratch, "cluster%d.csv" % n)
        run = run_measured([python, "-m", "telvar_tile.cluster", "learn",
                            "--local", str(n), "--json", "-o", output,
                            *logs], env, n, scratch)
        if not same_bytes(output, expected):
            raise SystemExit("cluster_scaling: the AP list of %d workers "
                             "differs from the tool's" % n)
        if run.summary != runs[0].summary:
            raise SystemExit("cluster_scaling: the summary of %d workers "
                             "differs from the tool's" % n)
        os.remove(output)
        report("%d workers: %.1f s, identical" % (n, run.wall_s))
        runs.append(run)
    few = os.path.join(scratch, "few.csv")
    with open(logs[0]) as source, open(few, "w") as out:
        for _ in range(100):
            out.write(source.readline())
    # What a run pays whatever its input: starting and stopping N workers.
    idle = [run_measured([python, "-m", "telvar_tile.cluster", "learn",
                          "--local", str(n), "--json", "-o",
                          os.path.join(scratch, "few_aps.csv"), few], env, n,
                         scratch) for n in workers]
    stages = stage_times(build, logs, max(workers), scratch, expected)
    return runs, idle, stages


def stage_times(build, logs, workers, scratch, expected):
    """The cluster's three stages run one after the other in this process,
    with the module's own task functions and the partitions of a run of
    `workers` workers: reading and dealing every log (by the split points
    the command takes from a sample of them, timed apart), learning every
    partition into its lines of the AP list, and the command's writing of
    those lines one after the other. Returns their wall times in
    seconds."""
    sys.path.insert(0, os.path.join(os.path.abspath(build), "python"))
    from telvar_tile import _core, cluster
    partitions = cluster.default_partitions(workers)
    started = time.monotonic()
    splits = cluster.sample_split_points(logs, partitions,
                                         cluster.MAX_FIX_ACCURACY_M)
    sampled = time.monotonic()
    scattered = [cluster.scatter_logs([path], partitions,
                                      cluster.MAX_FIX_ACCURACY_M, splits)
                 for path in logs]
    dealt = time.monotonic()
    learned = []
    for k in range(partitions):
        learned.append(cluster.learn_partition_lines(
            [cluster.pick_partition(s, k) for s in scattered],
            cluster.MIN_OBSERVATIONS, cluster.MAX_SPREAD_M)[0])
    del scattered
    learned_at = time.monotonic()
    output = os.path.join(scratch, "stages.csv")
    out = _core.ApListOutput(output)
    for lines in learned:
        out.write(lines)
    out.commit()
    written = time.monotonic()
    del learned
    if not same_bytes(output, expected):
        raise SystemExit("cluster_scaling: the stages' AP list differs from "
                         "the tool's")
    os.remove(output)
    return {"sample_s": sampled - started, "deal_s": dealt - started,
            "learn_s": learned_at - dealt,
            "write_s": written - learned_at, "partitions": partitions}


def report(message):
    print("cluster_scaling: %s" % message, file=sys.stderr, flush=True)


# The section.

def mib(kib):
    return "%.0f MiB" % (kib / 1024.0)


def verdict(ok):
    return "met" if ok else "**not met**"


def fit_fixed(runs):
    """Least squares wall = fixed + shared / N over the cluster runs:
    (fixed s, shared s), or None with fewer than two sizes."""
    points = [(1.0 / r["workers"], r["wall_s"]) for r in runs]
    if len(points) < 2:
        return None
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    sxx = sum((x - mx) ** 2 for x, _ in points)
    if sxx == 0:
        return None
    slope = sum((x - mx) * (y - my) for x, y in points) / sxx
    return my - slope * mx, slope


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def memory_kib():
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("MemTotal:"):
                return int(line.split()[1])
    return 0


def section(results):
    """The "Cluster scaling" section of PERFORMANCE.md, from the numbers of
    one run only."""
    runs = results["runs"]
    tool, cluster = runs[0], runs[1:]
    idle = {r["workers"]: r for r in results["idle"]}
    base = max(max(r["worker_peaks_kib"]) for r in idle.values())
    cores = results["cores"]
    one = next((r for r in cluster if r["workers"] == 1), None)
    total = max(one["worker_peaks_kib"]) if one else None
    rows = tool["summary"]["rows_read"]
    lines = []
    w = lines.append
    w("## Cluster scaling: `learn` on a LocalCluster of N workers (targets: "
      "speedup over the tool ≥ %.1f × N up to the machine's cores, peak "
      "memory per worker ≤ %.1f × total / N)\n" % (SPEEDUP_SHARE,
                                                  MEMORY_SHARE))
    w("Written by `bench/cluster_scaling.py`, a step of `bench/run`, from "
      "one run of each: `telvar-tile learn` in one process, then `python3 "
      "-m telvar_tile.cluster learn --local N` (one thread a worker, the "
      "default partitions, eight a worker and at least 32) on the same "
      "logs, one after the other. The logs are %d seeded synthetic drives, one a log and each "
      "along a road of its own, %s WiGLE rows (%.2f GB of CSV) over %s "
      "distinct APs, %s of them learned (each AP heard on one drive, about "
      "ten times; %.0f %% of the rows are Bluetooth sightings or poor fixes "
      "that teach nothing). Every cluster run's AP list is the tool's byte "
      "for byte and its summary the tool's; the step stops otherwise. "
      "Memory is "
      "each process's peak resident set (VmHWM, sampled every 0.1 s; the "
      "tool's from its own usage); *total* is the peak of the single "
      "worker of the 1-worker run, which holds the whole run's data. The "
      "command's own process runs the scheduler and writes the AP list, "
      "the partitions' lines one after the other as the workers made "
      "them.\n" % (
          results["logs"], "{:,}".format(rows).replace(",", " "),
          results.get("log_bytes", 0) / 1e9,
          "{:,}".format(results["aps"]).replace(",", " "),
          "{:,}".format(tool["summary"]["aps_learned"]).replace(",", " "),
          100.0 * (rows - tool["summary"]["rows_used"]) / max(rows, 1)))
    w("- CPU: %s, %d cores; memory %.1f GiB" % (
        results["cpu"], cores, results["memory_kib"] / 1048576.0))
    w("- Date: %s" % results["date"])
    w("- Load average (1, 5, 15 min) when the step started: %s; each run's "
      "1-minute load at its start is in the table" %
      ", ".join("%.2f" % x for x in results["load"]))
    w("")
    w("| run | wall | rows/s | speedup | target | CPU | peak per worker, "
      "largest (mean) | target | command's process | load |")
    w("|---|---|---|---|---|---|---|---|---|---|")
    w("| tool | %.1f s | %.2f M | 1.00× | — | %.1f s | — | — | %s | %.2f |"
      % (tool["wall_s"], rows / tool["wall_s"] / 1e6, tool["cpu_s"],
        mib(tool["peak_kib"]), tool["load"][0]))
    misses = []
    for run in cluster:
        n = run["workers"]
        speedup = tool["wall_s"] / run["wall_s"]
        speed_mark = "—"
        if n <= cores:
            ok = speedup >= SPEEDUP_SHARE * n
            speed_mark = "≥ %.1f× %s" % (SPEEDUP_SHARE * n, verdict(ok))
            if not ok:
                misses.append(speed_why(results, run, speedup))
        peaks = run["worker_peaks_kib"]
        memory_mark = "—"
        if total and n > 1:
            limit = MEMORY_SHARE * total / n
            ok = max(peaks) <= limit
            memory_mark = "≤ %s %s" % (mib(limit), verdict(ok))
            if not ok:
                misses.append(memory_why(run, limit, total, base))
        w("| %d worker%s | %.1f s | %.2f M | %.2f× | %s | %.1f s | %s (%s) "
          "| %s | %s | %.2f |" % (
              n, "" if n == 1 else "s", run["wall_s"],
              rows / run["wall_s"] / 1e6, speedup, speed_mark, run["cpu_s"],
              mib(max(peaks)), mib(sum(peaks) / len(peaks)), memory_mark,
              mib(run["peak_kib"]), run["load"][0]))
    w("")
    stages = results["stages"]
    w("*CPU* is the time the command and all its processes spent on the "
      "processors. Where the time goes: the module's own task functions, "
      "run one after the other in one process on the same logs, take %.1f s "
      "to read the logs and deal their rows to %d partitions%s, %.1f s to "
      "learn the partitions into their lines of the AP list, and %.1f s "
      "for the command's part, writing those lines one after the other, "
      "which runs in one process whatever N (the tool reads, learns and writes in %.1f s). The same cluster "
      "commands on a log of 100 rows, the start and stop that any run pays, "
      "take %s; their workers peak at up to %s. The tool peaks at %.0f "
      "bytes per distinct AP." % (
          stages["deal_s"], stages["partitions"],
          " (%.2f s of it taking the ranges' split points from a sample of "
          "the logs' MACs)" % stages["sample_s"] if "sample_s" in stages
          else "", stages["learn_s"], stages["write_s"], tool["wall_s"],
          ", ".join("%.1f s with %d worker%s" % (
              idle[n]["wall_s"], n, "" if n == 1 else "s")
              for n in sorted(idle)), mib(base),
          1024.0 * tool["peak_kib"] / max(results["aps"], 1)))
    fixed = fit_fixed(cluster)
    if fixed:
        lines[-1] += (" Fitted over the cluster runs, wall ≈ %.1f s + "
                      "%.1f s / N." % fixed)
    w("")
    if misses:
        w("Missed targets, each with what this run measured for it:\n")
        for why in misses:
            w("- %s" % why)
    else:
        w("All targets of this section are met.")
    w("")
    return "\n".join(lines)


def speed_why(results, run, speedup):
    """Why `run` fell short: the parts that do not spread over workers,
    and the best that the measured stages allow with N of them."""
    tool = results["runs"][0]
    stages = results["stages"]
    n = run["workers"]
    idle = next(r for r in results["idle"] if r["workers"] == n)
    serial = idle["wall_s"] + stages["write_s"]
    spread = stages["deal_s"] + stages["learn_s"]
    best = serial + spread / n
    plural = "" if n == 1 else "s"
    text = ("%d worker%s: %.2f× in %.1f s against the tool's %.1f s. What "
            "does not spread over the workers, the start and stop of %d "
            "worker%s (%.1f s on a log of 100 rows) and the command's "
            "writing of the list (%.1f s), is %.0f %% "
            "of this run; what does, reading and dealing the logs and "
            "learning the partitions, takes %.1f s in one process, %.2f× the "
            "tool's whole run" % (
                n, plural, speedup, run["wall_s"], tool["wall_s"], n, plural,
                idle["wall_s"], stages["write_s"],
                100.0 * serial / run["wall_s"], spread,
                spread / tool["wall_s"]))
    if spread > tool["wall_s"]:
        text += (" (each row is read into an array and dealt to its "
                 "partition before it is learned)")
    text += (". These stages bound %d worker%s at %.1f s, %.2f× at best" % (
        n, plural, best, tool["wall_s"] / best))
    if run["wall_s"] > best:
        text += ("; the other %.1f s of this run go to what the stages "
                 "leave out: submitting and scheduling the engine's tasks "
                 "(a few a worker that read logs, and one a partition), "
                 "handing the dealt rows from "
                 "worker to worker, and the machine's other work" % (
                     run["wall_s"] - best))
    busy = run["load"][0]
    if busy + n > results["cores"]:
        text += ("; the machine's load average was %.2f at the start, on %d "
                 "cores" % (busy, results["cores"]))
    return text + "."


def memory_why(run, limit, total, base):
    n = run["workers"]
    peaks = run["worker_peaks_kib"]
    return ("%d workers: the largest peaks at %s against %s (%.1f × %s / "
            "%d); a worker that has learned 100 rows already peaks at %s "
            "(the interpreter, NumPy, Dask and the module), which every "
            "worker pays whatever N, and above that the largest holds %s "
            "against the single worker's %s above it (%.2f × its N-th "
            "part)." % (
                n, mib(max(peaks)), mib(limit), MEMORY_SHARE, mib(total), n,
                mib(base), mib(max(peaks) - base), mib(total - base),
                (max(peaks) - base) / ((total - base) / n)))


def write_section(doc, text):
    """Puts `text` between the markers of `doc`, or at its end when it has
    none yet."""
    with open(doc) as page:
        old = page.read()
    block = BEGIN + "\n" + text.rstrip("\n") + "\n" + END + "\n"
    pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END) + "\n?",
                         re.S)
    if pattern.search(old):
        new = pattern.sub(lambda _: block, old, count=1)
    else:
        new = old.rstrip("\n") + "\n\n" + block
    with open(doc, "w") as page:
        page.write(new)


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--smoke", action="store_true",
                        help="a tiny input with 1 and 2 workers; writes "
                             "nothing")
    parser.add_argument("--build", default=os.path.join(ROOT, "build",
                                                        "release"),
                        help="the release build tree (default: "
                             "build/release)")
    parser.add_argument("--doc", help="the page whose section to write")
    parser.add_argument("--scratch", default=tempfile.gettempdir(),
                        help="where the scratch folder of the logs goes")
    parser.add_argument("--workers", default="1,2,4,8",
                        help="the cluster sizes to run (default: 1,2,4,8)")
    parser.add_argument("--logs", type=int, default=64)
    parser.add_argument("--aps-per-log", type=int, default=46875)
    parser.add_argument("--seed", type=int, default=21)
    parser.add_argument("--from-results", metavar="JSON",
                        help="write the section from a run's saved results "
                             "instead of running")
    args = parser.parse_args(argv)
    args.workers = [int(n) for n in args.workers.split(",")]
    if args.smoke:
        args.logs, args.aps_per_log, args.workers = 4, 500, [1, 2]
    return args


def main(argv):
    args = parse_args(argv)
    results_path = os.path.join(args.build, "bench", "cluster_scaling.json")
    if args.from_results:
        with open(args.from_results) as saved:
            write_section(args.doc, section(json.load(saved)))
        return 0
    if not os.path.isfile(os.path.join(args.build, "CMakeCache.txt")):
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT,
                       check=True, stdout=subprocess.DEVNULL)
    python = module_python(args.build)
    if python is None:
        report("skipped: the build has no telvar_tile module")
        return 0
    if os.path.realpath(python) != os.path.realpath(sys.executable):
        # The measuring needs the module's NumPy and psutil.
        os.execv(python, [python, os.path.abspath(__file__), *argv])
    build_targets(args.build, python)
    load = os.getloadavg()
    scratch = tempfile.mkdtemp(prefix="telvar-cluster-scaling-",
                               dir=args.scratch)
    try:
        started = time.monotonic()
        logs, rows = generate(scratch, args.logs, args.aps_per_log,
                              args.seed, min(args.logs, os.cpu_count() or 1))
        log_bytes = sum(os.path.getsize(path) for path in logs)
        report("%d rows in %d logs (%d bytes), written in %.1f s" % (
            rows, args.logs, log_bytes, time.monotonic() - started))
        runs, idle, stages = measure(args.build, python, logs, args.workers,
                                     scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    results = {
        "date": datetime.datetime.now(datetime.timezone.utc).isoformat(
            timespec="seconds"),
        "cpu": cpu_model(), "cores": os.cpu_count(),
        "memory_kib": memory_kib(), "load": list(load), "logs": args.logs,
        "log_bytes": log_bytes,
        "aps": args.logs * args.aps_per_log,
        "runs": [r.as_dict() for r in runs],
        "idle": [r.as_dict() for r in idle],
        "stages": stages,
    }
    if args.smoke:
        report("smoke run passed: every AP list was the tool's")
        return 0
    os.makedirs(os.path.dirname(results_path), exist_ok=True)
    with open(results_path, "w") as saved:
        json.dump(results, saved, indent=1)
    if args.doc:
        write_section(args.doc, section(results))
        report("wrote the section of %s" % args.doc)
    else:
        print(section(results))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
