"""learn and build_grid against telvar-tile learn and build --grid."""

import os

import numpy as np
import pytest

import telvar_tile

from conftest import CREATED


def tile_files(directory):
    return {path.name: path.read_bytes()
            for path in sorted(directory.glob("*.tile"))}


@pytest.fixture(scope="module")
def tool_aps(tool, drive_logs, tmp_path_factory):
    """The tool's AP list from the drive logs, and its summary."""
    path = tmp_path_factory.mktemp("learned") / "aps.csv"
    summary = tool.json("learn", "-o", path, *drive_logs)
    return path, summary


def test_learn_writes_the_tools_ap_list(tool_aps, drive_logs, tmp_path):
    path, summary = tool_aps
    aps = telvar_tile.learn(drive_logs, output=tmp_path / "aps.csv")
    assert (tmp_path / "aps.csv").read_bytes() == path.read_bytes()
    assert aps.attrs["summary"] == summary
    assert summary["aps_learned"] > 200 and summary["aps_relocated"]
    lines = path.read_text().splitlines()
    assert len(aps) == len(lines) - 1
    first = lines[1].split(",")
    assert aps["mac"][0] == first[0]
    assert aps["lat"][0] == float(first[1])


def test_learn_options_reach_the_learner(tool, drive_logs, tmp_path):
    tool.run("learn", "-o", tmp_path / "tool.csv", "--min-observations", 8,
             "--max-fix-accuracy-m", 20, *drive_logs)
    aps = telvar_tile.learn(drive_logs, output=tmp_path / "module.csv",
                            min_observations=8, max_fix_accuracy_m=20)
    assert ((tmp_path / "module.csv").read_bytes() ==
            (tmp_path / "tool.csv").read_bytes())
    assert 0 < len(aps) < 200


def test_learn_refuses_a_missing_log_before_writing(drive_logs, tmp_path):
    with pytest.raises(OSError, match="missing.csv: cannot be opened"):
        telvar_tile.learn([drive_logs[0], tmp_path / "missing.csv"],
                          output=tmp_path / "aps.csv")
    assert not (tmp_path / "aps.csv").exists()
    with pytest.raises(ValueError, match="positive"):
        telvar_tile.learn(drive_logs, min_observations=0)


@pytest.mark.parametrize("source", ["path", "frame"])
def test_build_grid_writes_the_tools_tiles(tool, tool_aps, tmp_path, source):
    path, _ = tool_aps
    tool.run("build", "--aps", path, "--grid", "0.01,0.015", "--out-dir",
             tmp_path / "tool", "--created", CREATED)
    aps = path if source == "path" else telvar_tile.learn_ap_list(path)
    built = telvar_tile.build_grid(aps, (0.01, 0.015), tmp_path / "module",
                                   created=CREATED)
    expected = tile_files(tmp_path / "tool")
    assert len(expected) > 4
    assert tile_files(tmp_path / "module") == expected
    assert sorted(os.path.basename(p) for p in built["tiles"]) == sorted(
        expected)
    assert built["aps"] == len(path.read_text().splitlines()) - 1


@pytest.mark.parametrize("step", [1e-20, 0.0, -0.01, float("nan"), 400.0])
def test_build_grid_refuses_steps_out_of_bounds(tool_aps, tmp_path, step):
    path, _ = tool_aps
    with pytest.raises(ValueError, match="step"):
        telvar_tile.build_grid(path, (0.01, step), tmp_path / "out")
    assert not (tmp_path / "out").exists()


def test_source_date_epoch_stands_for_now(tool, tool_aps, tmp_path,
                                          monkeypatch):
    path, _ = tool_aps
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")
    tool.run("build", "--aps", path, "--grid", "0.01,0.01", "--out-dir",
             tmp_path / "tool")
    telvar_tile.build_grid(path, 0.01, tmp_path / "module")
    tiles = tile_files(tmp_path / "tool")
    assert tile_files(tmp_path / "module") == tiles
    first = telvar_tile.Tile.open(next((tmp_path / "tool").glob("*.tile")))
    assert first.header["time_of_file_creation_msec"] == 1700000000 * 1000

    monkeypatch.setenv("SOURCE_DATE_EPOCH", "soon")
    result = tool.run("build", "--aps", path, "--grid", "0.01,0.01",
                      "--out-dir", tmp_path / "bad", check=False)
    assert result.returncode == 2 and "SOURCE_DATE_EPOCH" in result.stderr
    with pytest.raises(ValueError, match="SOURCE_DATE_EPOCH"):
        telvar_tile.build_grid(path, 0.01, tmp_path / "bad")
    assert not (tmp_path / "bad").exists()


def unaligned_copy(array):
    """The same elements at an odd address, as an array may arrive from
    another process."""
    raw = b"\0" + array.tobytes()
    copy = np.frombuffer(raw, dtype=array.dtype, offset=1, count=len(array))
    assert copy.ctypes.data % 8 == 1
    return copy


def test_partition_rows_at_any_address_learn_the_same(drive_logs):
    from telvar_tile import _core
    lists = [_core.scatter_log(str(log), 1, 50.0)[0][0] for log in drive_logs]
    aligned, _ = _core.learn_partition(lists, 2, 1000.0)
    moved, _ = _core.learn_partition([unaligned_copy(a) for a in lists], 2,
                                     1000.0)
    assert len(aligned) > 200
    assert moved.tolist() == aligned.tolist()
    assert (_core.ap_list_text(unaligned_copy(aligned)) ==
            _core.ap_list_text(aligned))
