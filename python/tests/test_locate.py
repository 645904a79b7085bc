"""locate against telvar-tile locate on the same tiles and scans."""

import math
import os
import random
import sys

import numpy as np
import pytest

import telvar_tile
from conftest import printed_degrees, printed_metres


@pytest.fixture(scope="module")
def scan_rows(grid):
    """(scan_id, mac, rssi) rows: scans of two to six APs of the grid, some
    with a MAC no tile holds, some RSSIs missing, one scan of unknown APs
    only; the lines of a scan not all adjacent."""
    _, aps = grid
    rng = random.Random(5)
    rows = []
    for scan in range(60):
        heard = rng.sample(aps, rng.randrange(2, 7))
        for ap in heard:
            rssi = "" if rng.random() < 0.1 else rng.randrange(-95, -40)
            rows.append((f"s{scan}", ap[0], rssi))
        if scan % 7 == 0:
            rows.append((f"s{scan}", "02:00:00:00:00:01", -60))
    rows.append(("nobody", "02:00:00:00:00:02", -50))
    rows.insert(3, ("s59", aps[0][0], -70))
    return rows


def write_scan_file(path, rows):
    telvar_tile.locating.write_scans(path, rows)
    return path


def assert_same_fixes(frame, answers):
    assert list(frame["scan_id"]) == [a["scan_id"] for a in answers]
    for row, answer in zip(frame.itertuples(), answers):
        for field in ("aps_heard", "aps_known", "aps_used"):
            assert getattr(row, field) == answer[field], field
        # The tool prints positions to 1e-7 degrees and metres to 0.1 m;
        # the module gives every digit.
        for field, as_printed in (("lat", printed_degrees),
                                  ("lon", printed_degrees),
                                  ("accuracy_m", printed_metres)):
            if answer[field] is None:
                assert math.isnan(getattr(row, field))
            else:
                assert as_printed(getattr(row, field)) == answer[field], field


def test_locate_gives_the_tools_fixes(tool, grid, scan_rows, tmp_path):
    tiles_dir, _ = grid
    scans = write_scan_file(tmp_path / "scans.csv", scan_rows)
    answers = tool.json("locate", "--tiles", tiles_dir, scans)
    assert any(a["lat"] is None for a in answers)
    assert sum(a["lat"] is not None for a in answers) > 50
    assert_same_fixes(telvar_tile.locate(tiles_dir, scans), answers)
    assert_same_fixes(telvar_tile.locate(tiles_dir, scan_rows), answers)
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(scan_rows, columns=["scan_id", "mac", "rssi"])
    frame["rssi"] = pandas.to_numeric(frame["rssi"])
    assert_same_fixes(telvar_tile.locate(tiles_dir, frame), answers)


def test_a_tile_that_fails_is_skipped_with_a_warning(tool, grid, scan_rows,
                                                     tmp_path):
    tiles_dir, _ = grid
    broken = tmp_path / "tiles"
    broken.mkdir()
    for path in sorted(tiles_dir.glob("*.tile")):
        (broken / path.name).write_bytes(path.read_bytes())
    damaged = sorted(broken.glob("*.tile"))[0]
    data = damaged.read_bytes()
    damaged.write_bytes(data[:-1] + bytes([data[-1] ^ 0x01]))
    scans = write_scan_file(tmp_path / "scans.csv", scan_rows)
    answers = tool.json("locate", "--tiles", broken, scans, check=False)
    with pytest.warns(RuntimeWarning, match="loadHeaderAndIndex failed: "
                                            "code 12"):
        frame = telvar_tile.locate(broken, scans)
    assert_same_fixes(frame, answers)


def test_missing_inputs_are_os_errors(grid, tmp_path):
    tiles_dir, _ = grid
    with pytest.raises(OSError, match="nothing.csv: cannot be read"):
        telvar_tile.locate(tiles_dir, tmp_path / "nothing.csv")
    scans = write_scan_file(tmp_path / "scans.csv", [("a", "00:11:22:33:44:55",
                                                      -50)])
    with pytest.raises(OSError, match="cannot be read as a directory"):
        telvar_tile.locate(tmp_path / "no-tiles", scans)


def test_a_large_file_gives_the_fixes_of_its_scans_one_after_another(
        grid, tmp_path):
    """Some 14 000 lines: scans in groups whose lines are dealt in turn,
    some resumed far from where they began, bad lines among them. The rows
    are those of the same scans written one after another in the order of
    their first lines, as when the whole file was read at once."""
    tiles_dir, aps = grid
    rng = random.Random(9)
    by_scan = {}  # in the order of the scans' first lines
    rows = []
    resumed = []
    for group in range(400):
        members = [f"g{group}-{k}" for k in range(rng.randrange(1, 20))]
        heard = {m: rng.sample(aps, rng.randrange(2, 6)) for m in members}
        for turn in range(max(len(h) for h in heard.values())):
            for member in members:
                if turn < len(heard[member]):
                    rssi = ("" if rng.random() < 0.1
                            else rng.randrange(-95, -40))
                    row = (member, heard[member][turn][0], rssi)
                    rows.append(row)
                    by_scan.setdefault(member, []).append(row)
        if group % 7 == 0:
            resumed.append(members[0])
        if group % 50 == 49:
            for member in resumed:
                row = (member, rng.choice(aps)[0], -77)
                rows.append(row)
                by_scan[member].append(row)
            resumed = []
    bad = [("bad", "not a mac", -50), ("g0-0", aps[0][0], 12)]
    for at in range(len(rows) - 1, 0, -997):
        rows.insert(at, bad[at % 2])
    bad_lines = sum(row in bad for row in rows)
    assert len(rows) > 10000

    dealt = write_scan_file(tmp_path / "dealt.csv", rows)
    adjacent = write_scan_file(
        tmp_path / "adjacent.csv",
        [row for scan_rows in by_scan.values() for row in scan_rows])
    got = telvar_tile._core.locate_scans(os.fspath(tiles_dir),
                                         os.fspath(dealt))
    want = telvar_tile._core.locate_scans(os.fspath(tiles_dir),
                                          os.fspath(adjacent))
    assert got["scan_id"] == want["scan_id"] == list(by_scan)
    assert got["bad_lines"] == bad_lines
    assert want["bad_lines"] == 0
    assert np.isfinite(got["lat"]).sum() > len(by_scan) / 2
    for column in ("lat", "lon", "accuracy_m", "aps_heard", "aps_known",
                   "aps_used"):
        assert np.array_equal(got[column], want[column], equal_nan=True), \
            column


@pytest.mark.parametrize("with_pandas", [True, False])
def test_the_summary_counts_the_bad_lines_the_tool_skips(
        tool, grid, tmp_path, monkeypatch, with_pandas):
    """A small scan file, its bad lines of several kinds among good ones:
    the summary gives the count and line numbers the tool reports, with or
    without pandas."""
    tiles_dir, aps = grid
    good = [f"s1,{aps[0][0]},-60", f"s1,{aps[1][0]},-70",
            f"s2,{aps[2][0]},", f"s2,{aps[3][0]},-55"]
    bad = ["s1,not a mac,-60", f",{aps[4][0]},-50", f"s2,{aps[5][0]},12",
           f"s2,{aps[6][0]},loud", f"s1,{aps[7][0]},-60,extra"]
    lines = ["scan_id,mac,rssi", good[0], bad[0], good[1], bad[1], bad[2],
             good[2], bad[3], bad[4], good[3]]
    scans = tmp_path / "scans.csv"
    scans.write_text("\n".join(lines) + "\n")
    bad_numbers = [lines.index(line) + 1 for line in bad]

    reported = tool.run("locate", "--tiles", tiles_dir, scans).stderr
    assert (f"{len(bad)} lines skipped, not scan_id,mac,rssi (first: "
            f"{' '.join(map(str, bad_numbers))})") in reported
    if not with_pandas:
        monkeypatch.setitem(sys.modules, "pandas", None)
    located = telvar_tile.locate(tiles_dir, scans)
    assert hasattr(located, "columns") == with_pandas
    assert list(located["scan_id"]) == ["s1", "s2"]
    assert located.attrs["summary"] == {"bad_lines": len(bad),
                                        "first_bad_lines": bad_numbers,
                                        "lookup_failures": 0}

    scans.write_text("\n".join(lines[:1] + good) + "\n")
    clean = telvar_tile.locate(tiles_dir, scans).attrs["summary"]
    assert clean["bad_lines"] == 0 and clean["first_bad_lines"] == []
