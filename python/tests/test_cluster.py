"""The cluster commands against the single-process tool, byte for byte: on
a LocalCluster, on a scheduler and workers started by the test, and with a
worker killed in the middle of a run."""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time

import pytest

from conftest import CREATED, WIGLE_HEADER, WIGLE_PRE_HEADER

distributed = pytest.importorskip("distributed")


def cluster(*args, check=True):
    result = subprocess.run(
        [sys.executable, "-m", "telvar_tile.cluster", *map(str, args)],
        capture_output=True, text=True, timeout=300)
    if check and result.returncode != 0:
        raise AssertionError(f"cluster {args} exited {result.returncode}: "
                             f"{result.stderr}")
    return result


def tile_files(directory):
    return {path.name: path.read_bytes()
            for path in sorted(directory.glob("*.tile"))}


@pytest.fixture(scope="module")
def tool_outputs(tool, drive_logs, tmp_path_factory):
    """The tool's AP list from the drive logs and its grid tiles."""
    root = tmp_path_factory.mktemp("tool")
    tool.run("learn", "-o", root / "aps.csv", *drive_logs)
    tool.run("build", "--aps", root / "aps.csv", "--grid", "0.01,0.01",
             "--out-dir", root / "tiles", "--created", CREATED)
    return root / "aps.csv", tile_files(root / "tiles")


@pytest.mark.parametrize("workers", [1, 3])
def test_local_cluster_learns_and_builds_as_the_tool(tool, tool_outputs,
                                                     drive_logs, tmp_path,
                                                     workers):
    aps, tiles = tool_outputs
    result = cluster("learn", "--local", workers, "--json", "-o",
                     tmp_path / "aps.csv", *drive_logs)
    assert (tmp_path / "aps.csv").read_bytes() == aps.read_bytes()
    # The summary adds up the partitions' counts to the tool's.
    expected = tool.json("learn", "-o", tmp_path / "tool.csv", *drive_logs)
    assert json.loads(result.stdout) == expected
    cluster("build", "--local", workers, "--aps", aps, "--grid", "0.01,0.01",
            "--out-dir", tmp_path / "tiles", "--created", CREATED)
    assert tile_files(tmp_path / "tiles") == tiles


def test_partitions_change_nothing(tool_outputs, drive_logs, tmp_path):
    aps, _ = tool_outputs
    for partitions in (1, 7):
        out = tmp_path / f"aps{partitions}.csv"
        cluster("learn", "--local", 2, "--partitions", partitions, "-o", out,
                *drive_logs)
        assert out.read_bytes() == aps.read_bytes()


def crowded_fine_log(path, rng):
    """A log whose APs are nearly all of one vendor, so that their MACs lie
    in the first of many ranges and most partitions learn nothing, with
    two APs at the top of the MAC space; their fixes are given to seven
    decimals and one of a metre, as most logs give them, or to more, which
    a dealt row cannot pack."""
    macs = [0x001A2B000000 + rng.randrange(1 << 24) for _ in range(60)]
    macs += [0xFC0000000001, 0xFC0000000002]
    lines = [WIGLE_PRE_HEADER, WIGLE_HEADER]
    for n in range(3000):
        mac = rng.choice(macs)
        text = ":".join(f"{(mac >> s) & 0xFF:02x}" for s in range(40, -8, -8))
        fine = n % 3 == 0
        lat = 46.5 + (mac % 997) * 1e-5 + rng.gauss(0, 0.0002)
        lon = 6.5 + (mac % 991) * 1e-5 + rng.gauss(0, 0.0002)
        place = f"{lat:.9f},{lon:.9f}" if fine else f"{lat:.7f},{lon:.7f}"
        accuracy = rng.uniform(3, 30)
        lines.append(f"{text},net,[WPA2],2024-02-01 10:{n // 60 % 60:02d}:"
                     f"{n % 60:02d},6,{rng.randrange(-95, -30)},{place},400,"
                     f"{accuracy:.{3 if fine else 1}f},WIFI")
    path.write_text("\n".join(lines) + "\n")
    return path


def test_crowded_macs_and_fine_fixes_learn_as_the_tool(tool, tmp_path):
    log = crowded_fine_log(tmp_path / "crowded.csv", random.Random(5))
    expected = tool.json("learn", "-o", tmp_path / "tool.csv", log)
    assert expected["aps_learned"] > 50
    result = cluster("learn", "--local", 2, "--partitions", 16, "--json",
                     "-o", tmp_path / "aps.csv", log)
    assert (tmp_path / "aps.csv").read_bytes() == (
        tmp_path / "tool.csv").read_bytes()
    assert json.loads(result.stdout) == expected


def leaving_logs(directory, rng):
    """Two logs a month apart, one fix a second, the rows of a second
    sharing its fix. The older drives one street east; the newer drives it
    again, every other fix poor, and comes back west along a street 2 km
    north. In the newer log some APs of the older are heard at poor fixes
    only: beside their old place, or on the northern street (they have
    left); some APs are only ever heard at poor fixes."""
    def mac_text(mac):
        return ":".join(f"{(mac >> s) & 0xFF:02x}" for s in range(40, -8, -8))

    south = [0x001A2B000000 + rng.randrange(1 << 24) for _ in range(80)]
    north = [0x3C5AB4000000 + rng.randrange(1 << 24) for _ in range(80)]
    paths = []
    for log, day in enumerate(("2024-03-01", "2024-03-31")):
        lines = [WIGLE_PRE_HEADER, WIGLE_HEADER]
        for second in range(600 if log == 0 else 1200):
            on_north = second >= 600
            east = 10.0 * (1199 - second if on_north else second)
            lat = 46.518 if on_north else 46.5
            poor = log == 1 and second % 2 == 1
            accuracy = rng.uniform(60, 200) if poor else rng.uniform(3, 30)
            for i in range(80):
                ap_east = 75.0 * i
                if abs(ap_east - east) > 150:
                    continue
                if not on_north:
                    # The older log hears every southern AP; the newer one
                    # a quarter of them at poor fixes only, half of them
                    # at good fixes only.
                    heard = (log == 0 or (i % 4 == 0 and i % 8 == 4 and poor)
                             or (i % 4 >= 2 and not poor))
                    mac = south[i]
                else:
                    # The southern APs that left, heard at poor fixes only,
                    # and the northern ones; of those, every tenth is heard
                    # at poor fixes only.
                    heard = (i % 8 == 0 and poor) or (
                        i % 10 == 0 if poor else i % 10 != 0)
                    mac = south[i] if i % 8 == 0 and poor else north[i]
                if not heard:
                    continue
                rssi = -40 - int(abs(ap_east - east) / 3)
                # A minute and a half to drive the 2 km north.
                t = 10 * 3600 + second + (90 if on_north else 0)
                lines.append(
                    f"{mac_text(mac)},net,[WPA2],{day} {t // 3600:02d}:"
                    f"{t // 60 % 60:02d}:{t % 60:02d},6,{rssi},"
                    f"{lat:.7f},{6.5 + east / 76500.0:.7f},400,"
                    f"{accuracy:.1f},WIFI")
        path = directory / f"street{log}.csv"
        path.write_text("\n".join(lines) + "\n")
        paths.append(path)
    return paths


def test_aps_seen_leaving_at_poor_fixes_learn_as_the_tool(tool, tmp_path):
    logs = leaving_logs(tmp_path, random.Random(8))
    expected = tool.json("learn", "-o", tmp_path / "tool.csv", *logs)
    assert expected["aps_dropped"]["moved"] > 0
    assert expected["rows_skipped"]["poor_fix"] > 0
    result = cluster("learn", "--local", 2, "--partitions", 5, "--json",
                     "-o", tmp_path / "aps.csv", *logs)
    assert (tmp_path / "aps.csv").read_bytes() == (
        tmp_path / "tool.csv").read_bytes()
    assert json.loads(result.stdout) == expected


# Three vendors' prefixes (OUIs) and the shares of the APs that carry them.
VENDORS = [(0x001A2B, 70), (0x3C5AB4, 20), (0xA4C361, 10)]


def vendor_log(path, rng):
    """A log of 300 APs, about 20 rows each in a shuffled order, whose MACs
    bunch in three vendors' narrow stretches of the key space, as real
    MACs do."""
    prefixes = [oui for oui, share in VENDORS for _ in range(share)]
    macs = [rng.choice(prefixes) << 24 | rng.randrange(1 << 24)
            for _ in range(300)]
    lines = [WIGLE_PRE_HEADER, WIGLE_HEADER]
    for n in range(6000):
        mac = rng.choice(macs)
        text = ":".join(f"{(mac >> s) & 0xFF:02x}" for s in range(40, -8, -8))
        lat = 46.5 + (mac % 997) * 1e-5 + rng.gauss(0, 0.0002)
        lon = 6.5 + (mac % 991) * 1e-5 + rng.gauss(0, 0.0002)
        lines.append(f"{text},net,[WPA2],2024-02-01 10:{n // 60 % 60:02d}:"
                     f"{n % 60:02d},6,{rng.randrange(-95, -30)},{lat:.7f},"
                     f"{lon:.7f},400,{rng.uniform(3, 30):.1f},WIFI")
    path.write_text("\n".join(lines) + "\n")
    return path


def test_vendor_bunched_macs_are_dealt_evenly_and_learn_as_the_tool(
        tool, tmp_path, monkeypatch):
    from telvar_tile import _core, cluster as command
    logs = [str(vendor_log(tmp_path / f"vendors{n}.csv", random.Random(n)))
            for n in range(3)]
    partitions = 8

    def rows_dealt(splits):
        lists, _ = _core.scatter_logs(logs, partitions, 50.0, splits)
        counts = [len(rows) for rows in lists]
        return max(counts) / (sum(counts) / partitions)

    # Ranges of one width put most rows in one partition.
    assert rows_dealt([]) > 4
    # Split points from pieces of about a tenth of the rows deal the rows
    # of the whole logs evenly.
    monkeypatch.setattr(command, "PIECE_BYTES", 2048)
    monkeypatch.setattr(command, "SAMPLED_BYTES_PER_PARTITION", 2 * 2048 * 3)
    splits = command.sample_split_points(logs, partitions, 50.0)
    assert len(splits) == partitions - 1
    assert rows_dealt(splits) < 1.5
    expected = tool.json("learn", "-o", tmp_path / "tool.csv", *logs)
    assert expected["aps_learned"] > 250
    result = cluster("learn", "--local", 2, "--partitions", partitions,
                     "--json", "-o", tmp_path / "aps.csv", *logs)
    assert (tmp_path / "aps.csv").read_bytes() == (
        tmp_path / "tool.csv").read_bytes()
    assert json.loads(result.stdout) == expected


@pytest.mark.parametrize("split_points, words", [
    ([5, 1, 9], "ascend"),
    ([1, 2], "one split point fewer"),
])
def test_bad_split_points_are_refused(drive_logs, split_points, words):
    from telvar_tile import _core
    with pytest.raises(ValueError, match=words):
        _core.scatter_logs([str(drive_logs[0])], 4, 50.0, split_points)


@pytest.mark.parametrize("bad, words", [
    ("missing", "cannot be opened"),
    ("garbage", "not a WiGLE CSV log"),
])
def test_bad_log_is_a_clear_error_and_nothing_is_written(drive_logs, tmp_path,
                                                         bad, words):
    log = tmp_path / "bad.csv"
    if bad == "garbage":
        log.write_bytes(bytes(range(256)) * 40)
    result = cluster("learn", "--local", 2, "-o", tmp_path / "aps.csv",
                     drive_logs[0], log, check=False)
    assert result.returncode == 1
    assert str(log) in result.stderr and words in result.stderr
    assert not (tmp_path / "aps.csv").exists()


def test_logs_that_teach_no_ap_write_nothing_as_the_tool(tool, tmp_path):
    # Every MAC locally administered: rows read, none used.
    log = tmp_path / "random_macs.csv"
    log.write_text(WIGLE_PRE_HEADER + "\n" + WIGLE_HEADER + "\n" + "".join(
        f"02:00:00:00:00:{i:02x},net,[WPA2],2024-01-01 00:00:{i:02d},6,-60,"
        f"46.5,6.5,400,5,WIFI\n" for i in range(20)))
    aps = tmp_path / "aps.csv"
    aps.write_text("the list of last week\n")
    result = cluster("learn", "--local", 1, "-o", aps, log, check=False)
    alone = tool.run("learn", "-o", aps, log, check=False)
    assert result.returncode == alone.returncode == 1
    message = "not written: no AP learned from 20 rows read"
    assert message in result.stderr and message in alone.stderr
    assert aps.read_text() == "the list of last week\n"


def test_missing_ap_list_is_a_clear_error(tmp_path):
    result = cluster("build", "--local", 1, "--aps", tmp_path / "none.csv",
                     "--grid", "0.01,0.01", "--out-dir", tmp_path / "tiles",
                     check=False)
    assert result.returncode == 1 and "none.csv" in result.stderr
    assert not (tmp_path / "tiles").exists()


class ExternalCluster:
    """A scheduler and two worker processes (each under its nanny) on
    127.0.0.1, started with the engine's own programs."""

    def __init__(self, directory):
        self.directory = directory
        self.file = directory / "scheduler.json"
        self.processes = []
        self.logs = []

    def start(self, program, *args):
        tool = shutil.which(program, path=os.path.dirname(sys.executable) +
                            os.pathsep + os.environ.get("PATH", ""))
        if tool is None:
            pytest.skip(f"{program} not installed")
        log = open(self.directory / f"{program}-{len(self.processes)}.log",
                   "w")
        self.logs.append(log)
        self.processes.append(subprocess.Popen(
            [tool, *map(str, args)], stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True))

    def __enter__(self):
        self.start("dask-scheduler", "--host", "127.0.0.1", "--port", 0,
                   "--no-dashboard", "--scheduler-file", self.file)
        for _ in range(2):
            self.start("dask-worker", "--scheduler-file", self.file,
                       "--host", "127.0.0.1", "--nthreads", 1,
                       "--no-dashboard", "--local-directory", self.directory)
        deadline = time.monotonic() + 60
        while not self.file.exists():
            assert time.monotonic() < deadline, "no scheduler file"
            time.sleep(0.1)
        self.client = distributed.Client(scheduler_file=str(self.file),
                                         timeout=60)
        self.client.wait_for_workers(2, timeout=60)
        self.address = self.client.scheduler.address
        return self

    def __exit__(self, *exc):
        self.client.close()
        # Each program leads a process group of its own, its nanny's
        # workers among them.
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        for log in self.logs:
            log.close()


def test_external_workers_learn_and_build_as_the_tool(tool_outputs,
                                                      drive_logs, tmp_path):
    aps, tiles = tool_outputs
    with ExternalCluster(tmp_path) as external:
        cluster("learn", "--scheduler", external.address, "-o",
                tmp_path / "aps.csv", *drive_logs)
        cluster("build", "--scheduler", external.address, "--aps", aps,
                "--grid", "0.01,0.01", "--out-dir", tmp_path / "tiles",
                "--created", CREATED)
    assert (tmp_path / "aps.csv").read_bytes() == aps.read_bytes()
    assert tile_files(tmp_path / "tiles") == tiles


def long_logs(drive_logs, directory, copies):
    """Logs long enough that reading them keeps a worker busy a while: each
    drive log's rows repeated (an AP seen again on the same spots)."""
    paths = []
    for log in drive_logs:
        header, _, rows = log.read_text().partition("\n")
        columns, _, rows = rows.partition("\n")
        path = directory / f"long-{log.name}"
        path.write_text(header + "\n" + columns + "\n" + rows * copies)
        paths.append(path)
    return paths


def test_worker_killed_mid_run_changes_nothing(tool, drive_logs, tmp_path):
    logs = long_logs(drive_logs, tmp_path, 150)
    tool.run("learn", "-o", tmp_path / "tool.csv", *logs)
    with ExternalCluster(tmp_path) as external:
        pids = external.client.run(os.getpid)
        run = subprocess.Popen(
            [sys.executable, "-m", "telvar_tile.cluster", "learn",
             "--scheduler", external.address, "--partitions", "6", "-o",
             str(tmp_path / "aps.csv"), *map(str, logs)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        killed = None
        deadline = time.monotonic() + 120
        while killed is None and run.poll() is None:
            assert time.monotonic() < deadline
            busy = [w for w, tasks in external.client.processing().items()
                    if any("scatter_log" in str(t) for t in tasks)]
            if busy and busy[0] in pids:
                os.kill(pids[busy[0]], signal.SIGKILL)
                killed = busy[0]
            time.sleep(0.005)
        out, err = run.communicate(timeout=300)
    assert killed is not None, "the run ended before a worker was killed"
    assert run.returncode == 0, err
    assert (tmp_path / "aps.csv").read_bytes() == (
        tmp_path / "tool.csv").read_bytes()
