"""Tile against telvar-tile info, lookup and csv on the same files."""

import hashlib
import random
import threading

import numpy as np
import pytest

import telvar_tile
from telvar_tile import Tile, TileError

from conftest import printed_degrees, printed_metres, write_ap_list


def utc_text(moment, millis):
    """A datetime as the tool prints it."""
    text = moment.strftime("%Y-%m-%dT%H:%M:%S")
    if millis:
        text += f".{moment.microsecond // 1000:03d}"
    return text + "Z"


def test_header_rectangle_and_expiry_match_info(tool, tiles):
    for path in tiles:
        info = tool.json("info", path)
        tile = Tile.open(path)
        assert tile.path == str(path)
        for member, value in tile.header.items():
            assert info[member] == value, member
            assert type(info[member]) is type(value), member
        header_keys = set(info) - {"file", "size_bytes", "result", "meaning",
                                   "digest_ok", "rectangle", "creation_utc",
                                   "expiry_second", "expiry_utc"}
        # The same members in the same order.
        assert list(tile.header) == [k for k in info if k in header_keys]
        rectangle = tile.rectangle._asdict()
        for edge in ("north_deg", "east_deg"):  # sums, printed as positions
            rectangle[edge] = printed_degrees(rectangle[edge])
        assert rectangle == info["rectangle"]
        assert tile.expiry_second == info["expiry_second"]
        assert utc_text(tile.created, True) == info["creation_utc"]
        assert utc_text(tile.expiry, False) == info["expiry_utc"]
        assert len(tile) == info["num_access_points"]


def test_lookup_matches_tool(tool, grid, tiles):
    _, aps = grid
    macs = [row[0] for row in aps]
    rng = random.Random(7)
    # Absent MACs between present ones, and the neighbours of present ones.
    probes = rng.sample(macs, 60) + ["00:00:00:00:00:01", "FE:FF:FF:FF:FF:FF"]
    probes += [telvar_tile.mac_text(telvar_tile.mac_key(m) + 1)
               for m in probes[:10]]
    for path in tiles:
        rows = Tile.open(path).lookup(probes)
        answers = tool.json("lookup", path, *probes)
        assert len(rows) == len(answers) == len(probes)
        for row, answer in zip(rows, answers):
            assert telvar_tile.mac_text(int(row["mac"])) == answer["mac"]
            assert bool(row["found"]) == answer["found"]
            if not answer["found"]:
                assert row["index"] == -1
                assert np.isnan(row["lat"]) and np.isnan(row["hepe_m"])
                continue
            assert row["index"] == answer["index"]
            # The tool prints positions to 1e-7 degrees and metres to
            # 0.1 m; the module gives every digit.
            assert printed_degrees(row["lat"]) == answer["lat"]
            assert printed_degrees(row["lon"]) == answer["lon"]
            assert printed_metres(float(row["mar_m"])) == answer["mar_m"]
            assert printed_metres(float(row["hepe_m"])) == answer["hepe_m"]
            assert row["reliability"] == answer["reliability"]


def test_every_ap_is_found_in_one_tile(grid, tiles):
    _, aps = grid
    found = np.zeros(len(aps), dtype=int)
    for path in tiles:
        found += Tile.open(path).lookup([row[0] for row in aps])["found"]
    assert (found == 1).all()


def test_aps_follow_csv_dump_and_lookup(tool, tiles, tmp_path):
    total = 0
    for path in tiles:
        tile = Tile.open(path)
        aps = tile.aps()
        total += len(aps)
        tool.run("csv", path, "-o", tmp_path / "tool.csv")
        lines = (tmp_path / "tool.csv").read_text().splitlines()[1:]
        assert len(aps) == len(lines) == len(tile)
        for ap, line in zip(aps, lines):
            mac, _, _, mar, hepe, reliability = (f.strip()
                                                 for f in line.split(","))
            assert telvar_tile.mac_text(int(ap["mac"])).replace(":", "") == mac
            assert f"{ap['mar_m']:.3f}" == mar
            assert f"{ap['hepe_m']:.3f}" == hepe
            assert ap["reliability"] == int(reliability)
        # MAC order: byte 5 the most significant.
        order = [int(key).to_bytes(6, "big")[::-1] for key in aps["mac"]]
        assert order == sorted(order)
        rows = tile.lookup(aps["mac"])
        assert (rows["index"] == np.arange(len(aps))).all()
        for field in ("lat", "lon", "mar_m", "hepe_m", "reliability"):
            assert (rows[field] == aps[field]).all(), field
    assert total == 400


def test_write_csv_is_the_tools_csv(tool, tiles, tmp_path):
    tool.run("csv", tiles[0], "-o", tmp_path / "tool.csv")
    Tile.open(tiles[0]).write_csv(tmp_path / "module.csv")
    assert ((tmp_path / "module.csv").read_bytes() ==
            (tmp_path / "tool.csv").read_bytes())
    with pytest.raises(OSError, match="no-such-dir"):
        Tile.open(tiles[0]).write_csv(tmp_path / "no-such-dir" / "x.csv")
    with pytest.raises(OSError, match="replace the tile"):
        Tile.open(tiles[0]).write_csv(tiles[0])


def test_lookup_takes_every_mac_form(tiles):
    tile = Tile.open(tiles[0])
    key = int(tile.aps()["mac"][3])
    text = telvar_tile.mac_text(key)
    bare = text.replace(":", "")
    forms = [
        [text], [text.lower()], [text.replace(":", "-")], [bare],
        [bytes.fromhex(bare)], [key], np.array([key], dtype=np.uint64),
        np.array([key], dtype=np.int64), (m for m in [text]), text, key,
    ]
    # Keys at an odd address, as in a view into packed records.
    unaligned = np.frombuffer(b"\0" + np.array([key], dtype=np.uint64)
                              .tobytes(), dtype=np.uint64, offset=1)
    assert not unaligned.flags.aligned
    forms.append(unaligned)
    expected = tile.lookup([text])
    assert expected["found"][0]
    for form in forms:
        rows = tile.lookup(form)
        assert rows.tolist() == expected.tolist(), repr(form)


@pytest.mark.parametrize("macs, error, words", [
    (["00:11:22:33:44"], ValueError, "malformed MAC"),
    (["00:11:22-33:44:55"], ValueError, "malformed MAC"),
    (["00:00:00:00:00:00"], ValueError, "names no access point"),
    (["ff-ff-ff-ff-ff-ff"], ValueError, "names no access point"),
    ([0], ValueError, "names no access point"),
    ([2**48 - 1], ValueError, "names no access point"),
    ([2**48], ValueError, "48 bits"),
    ([-1], ValueError, "negative"),
    (np.array([-5], dtype=np.int64), ValueError, "negative"),
    (np.array([2**48], dtype=np.uint64), ValueError, "48 bits"),
    (np.zeros((2, 2), dtype=np.uint64), ValueError, "one dimension"),
    ([b"\x01\x02\x03"], ValueError, "6 of them"),
    ([1.5], TypeError, "float"),
    ([None], TypeError, "NoneType"),
    (3.0, TypeError, "iterable"),
])
def test_lookup_refuses_bad_macs(tiles, macs, error, words):
    tile = Tile.open(tiles[0])
    with pytest.raises(error, match=words):
        tile.lookup(macs)


def test_lookup_of_an_empty_tile_fails_as_in_the_tool(tool, empty_tile):
    tile = Tile.open(empty_tile)
    assert len(tile.aps()) == 0
    answer = tool.json("lookup", empty_tile, "00:11:22:33:44:55",
                       check=False)[0]
    with pytest.raises(TileError) as raised:
        tile.lookup(["00:11:22:33:44:55"])
    assert raised.value.operation == "lookup"
    assert raised.value.code == answer["result"] == 3
    assert raised.value.meaning == answer["meaning"]
    assert raised.value.file == str(empty_tile)
    assert raised.value.detail == "MAC 00:11:22:33:44:55"


def body_start(data):
    """Where the tile body starts: after the copyright prefix, the IV block
    and the stored digest."""
    return 4 + int(data[:4]) + 36


def resealed(data):
    """`data` with its stored digest made to match its body again, so that
    a load gets past the digest check to the damage behind it."""
    start = body_start(data)
    return (data[:start - 20] + hashlib.sha1(data[start:]).digest() +
            data[start:])


def replaced(data, offset, new):
    return data[:offset] + new + data[offset + len(new):]


def damaged_copies(source, header):
    """Files that fail to load at different steps: (name, bytes)."""
    data = source.read_bytes()
    body = body_start(data)
    mac_section = header["offset_MAC_section"]
    header_length = int.from_bytes(data[body + 8:body + 12], "big")
    # Each with the code its load fails with.
    return [
        ("empty", b"", 2),
        ("three-bytes", data[:3], 2),
        ("no-copyright-digits", b"abcd" + data[4:], 2),
        ("cut-in-digest", data[:body - 10], 11),
        ("body-flipped", replaced(data, len(data) - 1,
                                  bytes([data[-1] ^ 1])), 12),
        ("cut-in-magic", resealed(data[:body + 2]), 13),
        ("bad-magic", resealed(replaced(data, body, b"\x12\x34\x56\x79")),
         14),
        ("bad-tag", resealed(replaced(data, body + 4, b"ASN2")), 16),
        ("huge-header-length",
         resealed(replaced(data, body + 8, b"\xff\xff\xff\xff")), 18),
        ("header-past-the-end",
         resealed(replaced(data, body + 8,
                           (len(data) - 1).to_bytes(4, "big"))), 20),
        ("garbled-header",
         resealed(replaced(data, body + 12, b"\xff" * header_length)), 21),
        ("zero-mac", resealed(replaced(data, mac_section, bytes(6))), 101),
        ("cut-in-mac-section", resealed(data[:mac_section + 9]), 27),
    ]


def test_open_failures_match_info(tool, tiles, tmp_path):
    header = Tile.open(tiles[0]).header
    for name, content, code in damaged_copies(tiles[0], header):
        path = tmp_path / f"{name}.tile"
        path.write_bytes(content)
        info = tool.json("info", path, check=False)
        assert info["result"] != 0, name
        with pytest.raises(TileError) as raised:
            Tile.open(path)
        error = raised.value
        assert (error.operation, error.code, error.meaning) == (
            info["operation"], info["result"], info["meaning"]), name
        assert error.file == str(path)
        assert f"code {error.code} ({error.meaning})" in str(error)
        assert error.code == code, name
    with pytest.raises(TileError) as raised:
        Tile.open(tmp_path / "missing.tile")
    assert (raised.value.operation, raised.value.code) == (
        "loadHeaderAndIndex", 2)


def test_undecodable_record_fails_as_in_the_tool(tool, tiles, tmp_path):
    tile = Tile.open(tiles[0])
    header = tile.header
    first_mac = telvar_tile.mac_text(int(tile.aps()["mac"][0]))
    data = tiles[0].read_bytes()
    record = bytes([0xFF]) * header["size_per_AP_record"]
    path = tmp_path / "bad-record.tile"
    path.write_bytes(resealed(replaced(data, header["offset_AP_section"],
                                       record)))
    answer = tool.json("lookup", path, first_mac, check=False)[0]
    assert answer.get("result", 0) != 0
    damaged = Tile.open(path)
    for call in (lambda: damaged.lookup([first_mac]), damaged.aps):
        with pytest.raises(TileError) as raised:
            call()
        assert (raised.value.operation, raised.value.code,
                raised.value.meaning) == ("lookup", answer["result"],
                                          answer["meaning"])
    assert damaged.lookup(telvar_tile.mac_text(int(tile.aps()["mac"][1])))[
        "found"][0]


def test_verify_false_skips_the_digest(tiles, tmp_path):
    data = bytearray(tiles[0].read_bytes())
    data[-1] ^= 0x01  # a byte of the last AP record
    path = tmp_path / "flipped.tile"
    path.write_bytes(bytes(data))
    with pytest.raises(TileError) as raised:
        Tile.open(path)
    assert raised.value.code == 12
    tile = Tile.open(path, verify=False)
    assert len(tile.aps()) == len(Tile.open(tiles[0]).aps())


def test_threads_sharing_a_tile_get_the_same_answers(tiles):
    tile = Tile.open(tiles[0])
    macs = np.repeat(tile.aps()["mac"], 50)
    expected = tile.lookup(macs)
    answers = [None] * 8

    def look_up(slot):
        answers[slot] = tile.lookup(macs)

    threads = [threading.Thread(target=look_up, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for answer in answers:
        assert answer.tolist() == expected.tolist()


def test_rows_become_a_data_frame(tiles):
    pandas = pytest.importorskip("pandas")
    aps = Tile.open(tiles[0]).aps()
    frame = pandas.DataFrame(aps)
    assert list(frame.columns) == ["mac", "lat", "lon", "mar_m", "hepe_m",
                                   "reliability"]
    assert frame["mac"].tolist() == aps["mac"].tolist()
    assert frame["lat"].tolist() == aps["lat"].tolist()


def test_created_beyond_pythons_calendar_reads_as_none(tool, tmp_path):
    write_ap_list(tmp_path / "aps.csv", [])
    tool.run("build", "--aps", tmp_path / "aps.csv", "--origin", "0,0",
             "--step", "0.01,0.01", "-o", tmp_path / "far.tile", "--created",
             str(2**62))
    tile = Tile.open(tmp_path / "far.tile")
    info = tool.json("info", tmp_path / "far.tile")
    # The tool prints years past 9999; datetime has none.
    assert info["creation_utc"].startswith("146140482-")
    assert tile.created is None and tile.expiry is None
    assert tile.expiry_second == info["expiry_second"]
