"""locate(): positions of scans from the APs of stored tiles, as
``telvar-tile locate``."""

import csv
import os
import tempfile
import warnings

from . import _core
from .errors import TileError

COLUMNS = ("scan_id", "lat", "lon", "accuracy_m", "aps_heard", "aps_known",
           "aps_used")
# What the tool reports beside the rows, on standard error.
SUMMARY = ("bad_lines", "first_bad_lines", "lookup_failures")


class Columns(dict):
    """The rows as a dict of columns, for where pandas is missing; like a
    DataFrame it carries the run's summary in ``attrs["summary"]``."""

    def __init__(self, columns, summary):
        super().__init__(columns)
        self.attrs = {"summary": summary}


def write_scans(path, scans):
    """A scan file (scan_id,mac,rssi) from rows of (scan_id, mac, rssi) or
    a table with those columns; rssi may be None or NaN."""
    if hasattr(scans, "columns") or isinstance(scans, dict):
        rows = zip(scans["scan_id"], scans["mac"], scans["rssi"])
    else:
        rows = scans
    with open(path, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["scan_id", "mac", "rssi"])
        for scan_id, mac, rssi in rows:
            if rssi is None or rssi != rssi:  # None or NaN: not measured
                rssi = ""
            elif isinstance(rssi, float):
                rssi = int(rssi)
            writer.writerow([scan_id, mac, rssi])


def locate(tiles_dir, scans):
    """Locates scans with every *.tile of `tiles_dir` (loaded in name
    order with the digest check; a tile that fails is skipped with a
    warning, as the tool reports and skips it). `scans` is the path of a
    scan file (CSV scan_id,mac,rssi) or rows of (scan_id, mac, rssi), a
    DataFrame with those columns among them.

    Returns one row per scan, in the order the scans first appear: scan_id,
    lat, lon, accuracy_m (NaN when no AP of the scan is known), aps_heard,
    aps_known, aps_used; a pandas DataFrame, or without pandas a dict of
    columns. Either holds in ``attrs["summary"]`` what the tool reports
    beside the rows: bad_lines, the scan lines skipped as not
    scan_id,mac,rssi, first_bad_lines, the numbers of the first ten, and
    lookup_failures, the AP records that could not be read."""
    with tempfile.TemporaryDirectory() as scratch:
        if isinstance(scans, (str, os.PathLike)):
            path = os.fspath(scans)
        else:
            path = os.path.join(scratch, "scans.csv")
            write_scans(path, scans)
        result = _core.locate_scans(os.fspath(tiles_dir), path)
    for failure in result["tile_failures"]:
        warnings.warn(str(TileError(*failure)), RuntimeWarning, stacklevel=2)
    if result["lookup_failures"]:
        warnings.warn(f"{tiles_dir}: {result['lookup_failures']} AP records "
                      "could not be read", RuntimeWarning, stacklevel=2)
    columns = {name: result[name] for name in COLUMNS}
    summary = {name: result[name] for name in SUMMARY}
    try:
        import pandas
    except ImportError:
        return Columns(columns, summary)
    frame = pandas.DataFrame(columns)
    frame.attrs["summary"] = summary
    return frame
