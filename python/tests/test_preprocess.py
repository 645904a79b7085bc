"""preprocess against telvar-tile pack and preprocess on the same files."""

import pytest

import telvar_tile
from telvar_tile import TileError

from conftest import KEY_HEX

IV_HEX = "f0e1d2c3b4a5968778695a4b3c2d1e0f"
OTHER_KEY_HEX = "ffeeddccbbaa99887766554433221100"


@pytest.fixture(scope="module")
def downloads(tool, tiles, tmp_path_factory):
    """The first tile packed compressed and uncompressed, with what the
    tool's preprocess makes of each: {name: (download, stored)}."""
    root = tmp_path_factory.mktemp("downloads")
    made = {}
    for name, flags in (("compressed", []), ("uncompressed",
                                             ["--uncompressed"])):
        download = root / f"{name}.download"
        stored = root / f"{name}.tile"
        tool.run("pack", tiles[0], "-o", download, "--key", KEY_HEX, "--iv",
                 IV_HEX, *flags)
        tool.run("preprocess", download, "-o", stored, "--key", KEY_HEX,
                 "--expected-size", 1 << 20, *flags)
        made[name] = (download, stored)
    return made


@pytest.mark.parametrize("name", ["compressed", "uncompressed"])
def test_stored_form_is_the_tools(downloads, tiles, tmp_path, name):
    download, stored = downloads[name]
    compressed = name == "compressed"
    key_forms = [KEY_HEX, KEY_HEX.upper(), bytes.fromhex(KEY_HEX),
                 bytearray.fromhex(KEY_HEX)]
    for key in key_forms:
        for source in (download, str(download), download.read_bytes(),
                       memoryview(download.read_bytes())):
            result = telvar_tile.preprocess(source, key, 1 << 20,
                                            compressed=compressed)
            assert result == stored.read_bytes()
    (tmp_path / "stored.tile").write_bytes(result)
    tile = telvar_tile.Tile.open(tmp_path / "stored.tile")
    assert tile.aps().tolist() == telvar_tile.Tile.open(tiles[0]).aps().tolist()


def failing_cases(downloads):
    download = downloads["compressed"][0].read_bytes()
    plain = downloads["uncompressed"][0].read_bytes()
    stored_size = len(downloads["compressed"][1].read_bytes())
    # (name, download, key, expected size, tool's preprocess flags)
    return [
        ("wrong key", download, OTHER_KEY_HEX, 1 << 20, []),
        ("no expected size", download, KEY_HEX, None, []),
        ("expected size 0", download, KEY_HEX, 0, []),
        ("stored form larger than expected", download, KEY_HEX,
         stored_size - 100, []),
        ("plain taken as compressed", plain, KEY_HEX, 1 << 20, []),
        ("cut short", download[:-20], KEY_HEX, 1 << 20, []),
        ("no copyright digits", b"xy" + download[2:], KEY_HEX, 1 << 20, []),
        ("empty", b"", KEY_HEX, 1 << 20, []),
    ]


def test_failures_carry_the_tools_code(tool, downloads, tmp_path):
    codes = set()
    for name, download, key, expected_size, flags in failing_cases(downloads):
        path = tmp_path / "download"
        path.write_bytes(download)
        size_flags = [] if expected_size is None else [
            "--expected-size", expected_size]
        result = tool.run("preprocess", path, "-o", tmp_path / "out", "--key",
                          key, *size_flags, *flags, check=False)
        assert result.returncode == 1, name
        for source in (download, path):
            with pytest.raises(TileError) as raised:
                telvar_tile.preprocess(source, key, expected_size,
                                       compressed=not flags)
            error = raised.value
            assert error.operation == "preProcess"
            assert (f"preProcess failed: code {error.code} ({error.meaning})"
                    in result.stderr), name
            assert error.file == (str(path) if source is path else None)
            codes.add(error.code)
    assert not (tmp_path / "out").exists()
    assert len(codes) >= 6


@pytest.mark.parametrize("key, error, words", [
    ("00112233", ValueError, "32 hex digits"),
    ("zz" * 16, ValueError, "32 hex digits"),
    (b"short", ValueError, "16 bytes, not 5"),
    (12345, TypeError, "bytes-like"),
])
def test_bad_keys_are_refused_without_showing_them(downloads, key, error,
                                                   words):
    download = downloads["compressed"][0]
    with pytest.raises(error, match=words) as raised:
        telvar_tile.preprocess(download, key, 1 << 20)
    if isinstance(key, str):
        assert key not in str(raised.value)


def test_missing_download_is_an_os_error(tmp_path):
    with pytest.raises(OSError, match="missing.download"):
        telvar_tile.preprocess(tmp_path / "missing.download", KEY_HEX, 1000)
    with pytest.raises(TypeError, match="bytes-like"):
        telvar_tile.preprocess(42, KEY_HEX, 1000)
