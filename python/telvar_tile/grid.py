"""build_grid(): stored tiles for a grid of cells, as ``telvar-tile build
--grid``."""

import datetime
import os

import numpy

from . import _core

MAX_AGE_HOUR = 720


def creation_msec(created) -> int:
    """ms since 1970 for `created`: None or "now" (the current time, or
    SOURCE_DATE_EPOCH where it is set), text as ``build --created`` takes
    it, whole milliseconds, or a datetime (naive ones taken as UTC)."""
    if created is None:
        return _core.parse_creation_time("now")
    if isinstance(created, datetime.datetime):
        if created.tzinfo is None:
            created = created.replace(tzinfo=datetime.timezone.utc)
        return int(created.timestamp() * 1000)
    if isinstance(created, int):
        return created
    return _core.parse_creation_time(str(created))


def grid_steps(step):
    """(dlat, dlon) from one step or a pair."""
    if isinstance(step, (int, float)):
        return float(step), float(step)
    dlat, dlon = step
    return float(dlat), float(dlon)


def listed_aps(aps):
    """The AP list rows the writer takes, from the path of an AP list (read
    as ``build`` reads it) or from a table with the columns mac, lat, lon,
    mar_m, hepe_m, reliability (a DataFrame as learn() returns). Returns
    (rows, skipped)."""
    if isinstance(aps, (str, os.PathLike)):
        return _core.read_ap_list(os.fspath(aps))
    macs = [_core.mac_key(str(m)) for m in aps["mac"]]
    if len(set(macs)) != len(macs):
        raise ValueError("aps: a MAC is listed twice")
    rows = numpy.zeros(len(macs), dtype=_core.listed_ap_dtype())
    rows["mac"] = macs
    for field in ("lat", "lon", "mar_m"):
        rows[field] = numpy.asarray(aps[field], dtype=float)
    hepe = numpy.asarray(aps["hepe_m"], dtype=float)
    reliability = numpy.asarray(aps["reliability"], dtype=float)
    rows["has_hepe"] = ~numpy.isnan(hepe)
    rows["hepe_m"] = numpy.nan_to_num(hepe)
    rows["has_reliability"] = ~numpy.isnan(reliability)
    rows["reliability"] = numpy.nan_to_num(reliability).astype(numpy.uint8)
    rows["line"] = numpy.arange(2, len(macs) + 2)
    return rows, {}


def build_grid(aps, step, out_dir, created=None, *, copyright="",
               max_age_hour=MAX_AGE_HOUR):
    """Writes one stored tile per grid cell that holds an AP into `out_dir`,
    named LAT_LON.tile, byte for byte as ``telvar-tile build --grid STEP
    --out-dir DIR --created CREATED`` writes them. `aps` is the path of an
    AP list or a table of APs (see learn()); `step` one size in degrees or
    (dlat, dlon).

    Returns a dict: tiles (their paths), aps (how many went into them) and
    skipped (rows left out: unparsable, duplicates, outside their tile)."""
    dlat, dlon = grid_steps(step)
    msec = creation_msec(created)
    rows, skipped = listed_aps(aps)
    built = _core.build_grid_tiles(rows, dlat, dlon, os.fspath(out_dir), msec,
                                   copyright, max_age_hour)
    skipped = dict(skipped, outside=built["outside"])
    return {"tiles": [os.path.join(os.fspath(out_dir), name)
                      for name in built["tiles"]],
            "aps": built["aps"], "skipped": skipped}
