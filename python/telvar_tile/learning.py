"""learn(): access points from WiGLE logs, as ``telvar-tile learn``."""

import io
import os

from . import _core

# The tool's defaults.
MIN_OBSERVATIONS = 2
MAX_SPREAD_M = 1000.0
MAX_FIX_ACCURACY_M = 50.0


def parse_ap_list(text: bytes):
    """An AP list's text as a pandas DataFrame (mac as text, as written),
    or as a numpy structured array where pandas is missing."""
    try:
        import pandas
    except ImportError:
        import numpy
        return numpy.genfromtxt(io.BytesIO(text), delimiter=",", names=True,
                                dtype=None, encoding="ascii", ndmin=1)
    return pandas.read_csv(io.BytesIO(text), dtype={"mac": str})


def learn_ap_list(path):
    """The AP list file at `path` as learn() returns one."""
    with open(path, "rb") as text:
        return parse_ap_list(text.read())


def learn(logs, *, output=None, min_observations=MIN_OBSERVATIONS,
          max_spread_m=MAX_SPREAD_M, max_fix_accuracy_m=MAX_FIX_ACCURACY_M):
    """Learns the access points of WiGLE CSV logs (paths, read in the order
    given) with the tool's learner, and returns the AP list the tool
    writes: columns mac, lat, lon, mar_m, hepe_m, reliability, as a pandas
    DataFrame (its ``attrs["summary"]`` is the summary ``learn --json``
    prints) or, without pandas, a numpy structured array. With `output`
    the list is also written there, byte for byte the tool's file.

    A log that cannot be opened raises OSError before any is read."""
    if isinstance(logs, (str, os.PathLike)):
        logs = [logs]
    text, summary = _core.learn_logs([os.fspath(p) for p in logs],
                                     min_observations, max_spread_m,
                                     max_fix_accuracy_m)
    if summary["unreadable_logs"]:
        raise OSError(f"{summary['unreadable_logs'][0]}: read error; the "
                      "rest of the log is missing")
    if output is not None:
        _core.replace_file(os.fspath(output), text)
    aps = parse_ap_list(text)
    if hasattr(aps, "attrs"):
        aps.attrs["summary"] = summary
    return aps
