"""Fixtures of the module's tests: the tool to compare with, and tiles the
tool builds from a small, seeded AP list."""

import csv
import json
import os
import random
import math
import subprocess

import pytest

# The creation time every tile of the tests carries, so that the tool and
# the module see the same files.
CREATED = "2025-03-01T12:00:00Z"
# The key of the downloads: any 16 bytes.
KEY_HEX = "000102030405060708090a0b0c0d0e0f"


class Tool:
    """telvar-tile, run as a user would."""

    def __init__(self, path):
        self.path = path

    def run(self, *args, check=True):
        result = subprocess.run([self.path, *map(str, args)],
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"telvar-tile {' '.join(map(str, args))} "
                                 f"exited {result.returncode}: "
                                 f"{result.stderr}")
        return result

    def json(self, *args, check=True):
        return json.loads(self.run(*args, "--json", check=check).stdout)


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("TELVAR_TILE_TOOL")
    if not path:
        pytest.fail("TELVAR_TILE_TOOL names no telvar-tile to compare with")
    return Tool(path)


def write_ap_list(path, aps):
    with open(path, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["mac", "lat", "lon", "mar_m", "hepe_m",
                         "reliability"])
        writer.writerows(aps)


def random_aps(rng, count, south, west, extent):
    """`count` APs with distinct MACs, spread over a square."""
    macs = rng.sample(range(1, 2**40), count)
    return [(":".join(f"{(mac >> s) & 0xFF:02X}"
                      for s in range(40, -8, -8)),
             f"{south + rng.random() * extent:.7f}",
             f"{west + rng.random() * extent:.7f}",
             f"{rng.uniform(5, 500):.1f}",
             f"{rng.uniform(1, 300):.1f}",
             rng.randrange(16)) for mac in macs]


@pytest.fixture(scope="session")
def grid(tool, tmp_path_factory):
    """Four tiles of 0.01 degrees, built with `build --grid`, holding 400
    APs between them; returns (directory, AP rows)."""
    root = tmp_path_factory.mktemp("grid")
    aps = random_aps(random.Random(21), 400, 46.5, 6.5, 0.02)
    write_ap_list(root / "aps.csv", aps)
    out_dir = root / "tiles"
    tool.run("build", "--aps", root / "aps.csv", "--grid", "0.01,0.01",
             "--out-dir", out_dir, "--created", CREATED)
    return out_dir, aps


@pytest.fixture(scope="session")
def tiles(grid):
    out_dir, _ = grid
    paths = sorted(out_dir.glob("*.tile"))
    assert len(paths) >= 4
    return paths


@pytest.fixture(scope="session")
def empty_tile(tool, tmp_path_factory):
    root = tmp_path_factory.mktemp("empty")
    write_ap_list(root / "aps.csv", [])
    tool.run("build", "--aps", root / "aps.csv", "--origin", "46.5,6.5",
             "--step", "0.01,0.01", "-o", root / "empty.tile", "--created",
             CREATED)
    return root / "empty.tile"


WIGLE_PRE_HEADER = ("WigleWifi-1.4,appRelease=1.0,model=test,release=1,"
                    "device=test,display=test,board=test,brand=test")
WIGLE_HEADER = ("MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,"
                "CurrentLongitude,AltitudeMeters,AccuracyMeters,Type")


def write_drive_logs(directory, rng, logs=3, aps=300, sightings=4000):
    """WiGLE logs of a drive past `aps` access points around 46.51, 6.51:
    each sighting a fix near its AP, with opted-out SSIDs, locally
    administered MACs, Bluetooth rows, poor fixes, malformed rows and
    APs that moved between logs among them. Each log is of a day of its
    own, a week after the one before. Returns the log paths."""
    centres = {}
    for _ in range(aps):
        mac = rng.randrange(1, 2**48) & ~(0x02 << 40)
        centres[mac] = (46.5 + rng.random() * 0.03, 6.5 + rng.random() * 0.03)
    macs = list(centres)
    moved = set(rng.sample(macs, 10))
    opted_out = set(rng.sample(macs, 5))
    paths = []
    for log in range(logs):
        path = directory / f"drive{log}.csv"
        lines = [WIGLE_PRE_HEADER, WIGLE_HEADER]
        for n in range(sightings // logs):
            mac = rng.choice(macs)
            lat, lon = centres[mac]
            if mac in moved and log == logs - 1:
                lat += 0.05
            text = ":".join(f"{(mac >> s) & 0xFF:02x}"
                            for s in range(40, -8, -8))
            ssid = "net_nomap" if mac in opted_out and n % 3 == 0 else "net"
            kind = "BT" if n % 97 == 0 else "WIFI"
            accuracy = 120 if n % 53 == 0 else rng.uniform(3, 30)
            lines.append(
                f"{text},{ssid},[WPA2],2024-01-{1 + 7 * log:02d} 10:00:00,6,"
                f"{rng.randrange(-95, -30)},"
                f"{lat + rng.gauss(0, 0.0004):.7f},"
                f"{lon + rng.gauss(0, 0.0004):.7f},400,{accuracy:.1f},{kind}")
            if n % 211 == 0:
                lines.append("not,a,row")
            if n % 157 == 0:
                lines.append(f"06:11:22:33:44:{n % 256:02x},hotspot,[WPA2],"
                             "2024-01-01 10:00:00,6,-50,46.51,6.51,400,5,WIFI")
        path.write_text("\n".join(lines) + "\n")
        paths.append(path)
    return paths


@pytest.fixture(scope="session")
def drive_logs(tmp_path_factory):
    return write_drive_logs(tmp_path_factory.mktemp("logs"),
                            random.Random(2121))


def printed(value, decimals):
    """`value` as the tool prints a derived figure: the whole number of
    10^-decimals nearest to it, halves away from zero, divided back."""
    scale = 10.0 ** decimals
    scaled = value * scale
    whole = math.floor(scaled)
    rest = scaled - whole
    if rest > 0.5 or (rest == 0.5 and scaled > 0):
        whole += 1
    return whole / scale


def printed_degrees(value):
    return printed(value, 7)


def printed_metres(value):
    return printed(value, 1)
