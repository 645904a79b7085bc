"""Tiles for a country on a Dask cluster.

    python3 -m telvar_tile.cluster learn (--local N | --scheduler ADDRESS) \\
        -o APS.csv LOG...
    python3 -m telvar_tile.cluster build (--local N | --scheduler ADDRESS) \\
        --aps APS.csv --grid DLAT,DLON --out-dir DIR [--created TIME]

learn: the logs are read in a few tasks, each a run of consecutive logs,
which deal the rows out to partitions by ranges of the MAC. The ranges
end at split points the command takes from a sample of the logs' MACs, so
that partitions get about as many rows though MACs bunch by vendor; each
partition's rows, gathered from every log in log order, are learned by the
tool's learner, and the partition's APs, in MAC order, made into their
lines of the AP list on the worker. Each AP sees its rows in the order of
the single-process tool, and the partitions' lines, one after the other,
are the whole list in MAC order: the command only writes them out as they
come, so the list is byte for byte that of ``telvar-tile learn`` on the
same logs, whatever the number of workers or partitions.

build: the APs are split by grid cell; each part's tiles are made by the
tool's writer and written to the output directory, which every worker must
see under the same path. The tiles are those of ``telvar-tile build
--grid`` with the same creation time (``--created``, else
SOURCE_DATE_EPOCH, else the current time, taken once for all tiles).

Tasks are pure: a worker lost in the middle of a run has its work redone by
the engine on another, and the output does not change.
"""

import argparse
import collections
import contextlib
import json
import os
import sys

import numpy

from . import _core
from .grid import MAX_AGE_HOUR, creation_msec
from .learning import MAX_FIX_ACCURACY_M, MAX_SPREAD_M, MIN_OBSERVATIONS


class ClusterError(Exception):
    """What stops a run before anything is written."""


# Tasks, run on the workers.

def scatter_logs(paths, partitions, max_fix_accuracy_m, splits=()):
    return _core.scatter_logs(paths, partitions, max_fix_accuracy_m,
                              list(splits))


def scatter_summaries(scattered):
    return scattered[1]


def pick_partition(scattered, partition):
    return scattered[0][partition]


def learn_partition_lines(lists, min_observations, max_spread_m):
    return _core.learn_partition_lines(lists, min_observations, max_spread_m)


def build_part(rows, dlat, dlon, out_dir, msec, copyright, max_age_hour):
    return _core.build_grid_tiles(rows, dlat, dlon, out_dir, msec, copyright,
                                  max_age_hour)


# The driver.

@contextlib.contextmanager
def connect(local, scheduler):
    """A client of a LocalCluster of `local` worker processes, or of the
    scheduler at `scheduler`."""
    import dask
    from distributed import Client, LocalCluster
    if scheduler:
        with Client(scheduler) as client:
            yield client
        return
    # Between processes of one machine, compressing what is handed over
    # costs more time than it saves: the dealt rows take a third of the
    # workers' time to compress and barely shrink.
    with dask.config.set({"distributed.comm.compression": None}), \
            LocalCluster(n_workers=local, threads_per_worker=1,
                         processes=True, dashboard_address=":0") as cluster, \
            Client(cluster) as client:
        yield client


def worker_count(client):
    return max(1, len(client.scheduler_info()["workers"]))


def add_summaries(total, part):
    """Adds the counts of one learner's summary to `total`."""
    for key, value in part.items():
        if isinstance(value, dict):
            add_summaries(total.setdefault(key, {}), value)
        elif isinstance(value, list):
            total.setdefault(key, []).extend(value)
        else:
            total[key] = total.get(key, 0) + value


def check_readable(paths):
    for path in paths:
        if not os.path.isfile(path) or not os.access(path, os.R_OK):
            raise ClusterError(f"{path}: cannot be opened")


def default_partitions(workers):
    """Eight partitions a worker, and at least 32: a worker holds, beside
    its own dealt rows, the learner and the rows of the partitions it is
    learning or about to, which shrink with the partitions; and a smaller
    partition's APs fit the caches better, so that the same rows are
    learned faster in more partitions. More than eight a worker cost more
    in tasks and pieces handed over than they save."""
    return max(32, 8 * workers)


def log_runs(paths, runs):
    """`paths` cut into at most `runs` runs of consecutive logs of about the
    same number of bytes each: the reading tasks, few and of even size."""
    sizes = [os.path.getsize(p) for p in paths]
    total = sum(sizes) or 1
    cuts = []
    current = []
    done = 0
    for path, size in zip(paths, sizes):
        current.append(path)
        done += size
        if done * runs >= total * (len(cuts) + 1):
            cuts.append(current)
            current = []
    if current:
        cuts.append(current)
    return cuts


# The sample the split points come from: pieces of PIECE_BYTES spread over
# each of at most SAMPLED_LOGS logs spread over the list,
# SAMPLED_BYTES_PER_PARTITION bytes a partition in all. Some thousand rows
# a partition put its share of the rows within a few percent; they are
# read on the command before any task starts, in milliseconds.
SAMPLED_LOGS = 256
SAMPLED_BYTES_PER_PARTITION = 128 << 10
PIECE_BYTES = 2 << 10


def sampled_logs(logs):
    """At most SAMPLED_LOGS of `logs`, evenly spaced over the list."""
    if len(logs) <= SAMPLED_LOGS:
        return list(logs)
    return [logs[i * len(logs) // SAMPLED_LOGS] for i in range(SAMPLED_LOGS)]


def split_points(keys, partitions):
    """The partitions - 1 keys at which the MAC key ranges of the
    partitions end, the quantiles of the sampled `keys`: partition p holds
    the keys from split p - 1 up to split p, not included. Empty when
    there is nothing to split by (one partition, no sampled key), for
    ranges of one width."""
    if partitions == 1 or len(keys) == 0:
        return []
    keys = numpy.sort(numpy.asarray(keys, dtype=numpy.uint64))
    at = numpy.arange(1, partitions, dtype=numpy.int64) * len(keys)
    return keys[at // partitions].tolist()


def sample_split_points(logs, partitions, max_fix_accuracy_m):
    """The split points of `partitions` partitions for the rows of `logs`,
    from a sample of pieces of them."""
    chosen = sampled_logs(logs)
    per_log = SAMPLED_BYTES_PER_PARTITION * partitions // len(chosen)
    keys = _core.sample_keys(chosen, max(1, per_log // PIECE_BYTES),
                             PIECE_BYTES, max_fix_accuracy_m)
    return split_points(keys, partitions)


def learn_on(client, logs, output, partitions=None,
             min_observations=MIN_OBSERVATIONS, max_spread_m=MAX_SPREAD_M,
             max_fix_accuracy_m=MAX_FIX_ACCURACY_M):
    """Learns the logs on the cluster of `client` and writes the AP list to
    `output`. Returns the summary. Raises ClusterError, writing nothing,
    for a log that cannot be read or holds no WiGLE rows, and when no AP
    is learned."""
    from distributed import as_completed
    logs = [os.path.abspath(p) for p in logs]
    check_readable(logs)
    workers = worker_count(client)
    partitions = partitions or default_partitions(workers)
    # Taken once, here, and handed to every reading task, so that a task
    # redone elsewhere deals its rows as the first run did.
    splits = sample_split_points(logs, partitions, max_fix_accuracy_m)
    # Two reading tasks a worker: each worker's share of the logs read in
    # few tasks, and so few pieces of rows handed to the learning tasks,
    # with a second task to even out logs of uneven size.
    runs = log_runs(logs, 2 * workers)
    scattered = [client.submit(scatter_logs, run, partitions,
                               max_fix_accuracy_m, splits, pure=True)
                 for run in runs]
    # Each reading task's lists are picked where it ran, once it has: the
    # engine would otherwise place a pick anywhere and copy every list of
    # the task there for it. Only a preference, so that a lost worker's
    # tasks still run elsewhere.
    picked = [[None] * len(scattered) for _ in range(partitions)]
    summaries = [None] * len(scattered)
    order = {future.key: i for i, future in enumerate(scattered)}
    for done in as_completed(scattered):
        i = order[done.key]
        where = list(client.who_has([done]).get(done.key, ())) or None
        summaries[i] = client.submit(scatter_summaries, done, workers=where,
                                     allow_other_workers=True, pure=True)
        # In one message to the scheduler: a submit each took most of the
        # time between the last read and the first learning.
        lists = client.map(pick_partition, [done] * partitions,
                           range(partitions), workers=where,
                           allow_other_workers=True, pure=True)
        for partition, future in enumerate(lists):
            picked[partition][i] = future
    del scattered, done, lists, future
    # The learning tasks go out a few at a time, as their lines are
    # written: a worker fetches at once the rows of every task it is given,
    # and would so hold those of all its partitions beside its own dealt
    # rows. Each list goes once its partition is learned, each reading
    # task's once its lists are picked and its summaries are in.
    picked = collections.deque(picked)
    learning = collections.deque()

    def submit_learning():
        while picked and len(learning) < 2 * workers:
            learning.append(client.submit(
                learn_partition_lines, picked.popleft(), min_observations,
                max_spread_m, pure=True))

    submit_learning()
    summary = {}
    run_summaries = client.gather(summaries)
    del summaries
    for path, part in zip(logs, (p for run in run_summaries for p in run)):
        if part["unreadable_logs"]:
            raise ClusterError(f"{path}: read error; the rest of the log is "
                               "missing")
        if part["rows_read"] and (part["rows_skipped"]["malformed"] ==
                                  part["rows_read"]):
            raise ClusterError(f"{path}: not a WiGLE CSV log (no row "
                               "parses)")
        add_summaries(summary, part)
    # The partitions' lines in partition order, fetched a worker's worth at
    # a time, each batch from many workers at once, and let go once written:
    # the command holds the lines of a few partitions only.
    out = _core.ApListOutput(output)
    try:
        while learning:
            batch = [learning.popleft()
                     for _ in range(min(workers, len(learning)))]
            submit_learning()
            for lines, part in client.gather(batch):
                out.write(lines)
                add_summaries(summary, part)
            del batch, lines
        # As the tool: a run that learned nothing (logs of none but
        # unusable rows) replaces no list.
        if not summary.get("aps_learned"):
            raise ClusterError(f"{output}: not written: no AP learned from "
                               f"{summary.get('rows_read', 0)} rows read")
        out.commit()
    finally:
        out.abandon()
    summary["first_malformed_lines"] = summary["first_malformed_lines"][:10]
    return summary


def cell_partition(rows, columns, partitions):
    """A stable partition of each cell, from its row and column."""
    mixed = (rows.astype(numpy.uint64) * numpy.uint64(0x9E3779B97F4A7C15)) ^ (
        columns.astype(numpy.uint64) * numpy.uint64(0xC2B2AE3D27D4EB4F))
    mixed ^= mixed >> numpy.uint64(29)
    return (mixed % numpy.uint64(partitions)).astype(numpy.int64)


def build_on(client, aps_path, dlat, dlon, out_dir, created=None,
             copyright="", max_age_hour=MAX_AGE_HOUR, partitions=None):
    """Builds the grid tiles of the AP list at `aps_path` on the cluster of
    `client` into `out_dir`. Returns (tiles written, APs in them, skipped
    rows by reason)."""
    msec = creation_msec(created)
    rows, skipped = _core.read_ap_list(os.path.abspath(aps_path))
    cell_rows, cell_columns = _core.grid_cells(rows, dlat, dlon)
    partitions = partitions or 4 * worker_count(client)
    part_of = cell_partition(cell_rows, cell_columns, partitions)
    out_dir = os.path.abspath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    built = []
    for part in range(partitions):
        # A boolean mask keeps the list order, which a cell's tile follows.
        part_rows = rows[part_of == part]
        if len(part_rows):
            built.append(client.submit(build_part, part_rows, dlat, dlon,
                                       out_dir, msec, copyright,
                                       max_age_hour, pure=True))
    tiles = 0
    count = 0
    outside = []
    for result in client.gather(built):
        tiles += len(result["tiles"])
        count += result["aps"]
        outside.append(result["outside"])
    skipped["outside"] = {
        "count": sum(o["count"] for o in outside),
        "first_lines": sorted(line for o in outside
                              for line in o["first_lines"])[:5],
    }
    return tiles, count, skipped


def report(message):
    print(f"telvar-tile cluster: {message}", file=sys.stderr)


def parse_grid(text):
    try:
        dlat, dlon = (float(v) for v in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError("expected DLAT,DLON") from None
    if not (dlat > 0 and dlon > 0):
        raise argparse.ArgumentTypeError("steps must be positive degrees")
    return dlat, dlon


def parser():
    top = argparse.ArgumentParser(
        prog="python3 -m telvar_tile.cluster",
        description="Learn APs and build tiles on a Dask cluster, with the "
                    "same output as telvar-tile learn and build --grid.")
    commands = top.add_subparsers(dest="command", required=True)

    def add_cluster_options(command):
        where = command.add_mutually_exclusive_group(required=True)
        where.add_argument("--local", type=int, metavar="N",
                           help="start a LocalCluster of N worker processes")
        where.add_argument("--scheduler", metavar="ADDRESS",
                           help="join the Dask scheduler at ADDRESS")
        command.add_argument("--partitions", type=int,
                             help="parts to split the work into (default: "
                                  "4 per worker to build; 8 per worker, "
                                  "and at least 32, to learn)")

    learn = commands.add_parser("learn", help="learn APs from WiGLE logs")
    add_cluster_options(learn)
    learn.add_argument("-o", "--output", required=True,
                       help="AP list to write")
    learn.add_argument("logs", nargs="+", metavar="LOG")
    learn.add_argument("--min-observations", type=int,
                       default=MIN_OBSERVATIONS)
    learn.add_argument("--max-spread-m", type=float, default=MAX_SPREAD_M)
    learn.add_argument("--max-fix-accuracy-m", type=float,
                       default=MAX_FIX_ACCURACY_M)
    learn.add_argument("--json", action="store_true",
                       help="print the summary as JSON, as telvar-tile "
                            "learn --json does")

    build = commands.add_parser("build", help="build grid tiles from APs")
    add_cluster_options(build)
    build.add_argument("--aps", required=True, help="AP list to read")
    build.add_argument("--grid", required=True, type=parse_grid,
                       metavar="DLAT,DLON")
    build.add_argument("--out-dir", required=True)
    build.add_argument("--created",
                       help="creation time as telvar-tile build takes it "
                            "(default: SOURCE_DATE_EPOCH, else now)")
    build.add_argument("--copyright", default="")
    build.add_argument("--max-age", type=int, default=MAX_AGE_HOUR)
    return top


def main(argv=None):
    args = parser().parse_args(argv)
    if args.local is not None and args.local < 1:
        report("--local needs at least 1 worker")
        return 2
    if args.partitions is not None and args.partitions < 1:
        report("--partitions needs at least 1 part")
        return 2
    try:
        with connect(args.local, args.scheduler) as client:
            if args.command == "learn":
                summary = learn_on(client, args.logs, args.output,
                                   args.partitions, args.min_observations,
                                   args.max_spread_m,
                                   args.max_fix_accuracy_m)
                if args.json:
                    print(json.dumps(summary, indent=2))
                else:
                    print(f"rows read: {summary['rows_read']}\n"
                          f"rows used: {summary['rows_used']}\n"
                          f"APs learned: {summary['aps_learned']}")
            else:
                tiles, count, skipped = build_on(
                    client, args.aps, args.grid[0], args.grid[1],
                    args.out_dir, args.created, args.copyright,
                    args.max_age, args.partitions)
                for reason, rows in skipped.items():
                    if rows["count"]:
                        report(f"{args.aps}: {rows['count']} rows skipped "
                               f"({reason})")
                print(f"built {tiles} {'tile' if tiles == 1 else 'tiles'} "
                      f"with {count} {'AP' if count == 1 else 'APs'}")
    except (ClusterError, OSError, ValueError) as error:
        report(str(error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
