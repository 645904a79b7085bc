"""Tile: a stored tile opened through the library."""

import datetime
import os
from typing import NamedTuple, Optional

from . import _core


class Rectangle(NamedTuple):
    """The area a tile covers, in degrees: its origin is the south-west
    corner, its extent the header's steps."""

    south_deg: float
    west_deg: float
    north_deg: float
    east_deg: float


def _utc(seconds: float) -> Optional[datetime.datetime]:
    """The UTC time, or None where Python's calendar has no such time."""
    try:
        return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    except (OverflowError, OSError, ValueError):
        return None


class Tile:
    """A stored tile, loaded with its header and MAC index.

    Open one with :meth:`Tile.open`; look up access points with
    :meth:`lookup`, list them all with :meth:`aps`.
    """

    def __init__(self, loaded: "_core.LoadedTile"):
        self._loaded = loaded
        self._header = loaded.header()

    @classmethod
    def open(cls, path, verify: bool = True) -> "Tile":
        """Loads the stored tile at `path` as ``telvar-tile info`` does,
        checking its digest unless `verify` is false. Raises TileError with
        the step that failed and its result code."""
        return cls(_core.LoadedTile(os.fspath(path), verify))

    @property
    def path(self) -> str:
        return self._loaded.path

    @property
    def header(self) -> dict:
        """The header fields by their member names (a copy)."""
        return dict(self._header)

    @property
    def rectangle(self) -> Rectangle:
        h = self._header
        return Rectangle(h["latitude_deg"], h["longitude_deg"],
                         h["latitude_deg"] + h["step_in_latitude_deg"],
                         h["longitude_deg"] + h["step_in_longitude_deg"])

    @property
    def created(self) -> Optional[datetime.datetime]:
        """The creation time (UTC), None where it is out of range."""
        return _utc(self._header["time_of_file_creation_msec"] / 1000)

    @property
    def expiry_second(self) -> int:
        """The second the tile expires: creation milliseconds / 1000,
        truncated toward zero, plus max_age_hour hours."""
        msec = self._header["time_of_file_creation_msec"]
        seconds = abs(msec) // 1000
        if msec < 0:
            seconds = -seconds
        return seconds + self._header["max_age_hour"] * 3600

    @property
    def expiry(self) -> Optional[datetime.datetime]:
        """The expiry second as a UTC time, None where it is out of
        range."""
        return _utc(self.expiry_second)

    def __len__(self) -> int:
        return self._header["num_access_points"]

    def lookup(self, macs):
        """Looks up one MAC or an iterable of them (text as the tool takes
        it, 6 bytes, or 48-bit integer keys, a numpy array among them).

        Returns a numpy structured array, one row per MAC in the order
        given: mac (the 48-bit key), found, index (in the MAC index, -1 when
        not found), lat and lon (degrees), mar_m, hepe_m, reliability; the
        position and errors of a MAC not found are NaN."""
        return self._loaded.lookup(macs)

    def aps(self):
        """Every access point in the order of the tile's MAC index, as a
        numpy structured array: mac, lat, lon, mar_m, hepe_m,
        reliability."""
        return self._loaded.aps()

    def write_csv(self, output) -> None:
        """The library's CSV dump of the tile (``telvar-tile csv``),
        written to `output` complete or not at all."""
        self._loaded.write_csv(os.fspath(output))

    def __repr__(self) -> str:
        return (f"Tile({self.path!r}, {len(self)} APs, "
                f"rectangle={tuple(self.rectangle)})")
