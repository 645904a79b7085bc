"""telvar_tile: Wi-Fi positioning tiles from Python.

The same library and the same code paths as the ``telvar-tile`` tool:

    >>> import telvar_tile
    >>> tile = telvar_tile.Tile.open("46.5_6.5.tile")
    >>> tile.rectangle
    >>> rows = tile.lookup(["AA:BB:CC:DD:EE:FF"])

Failures of the library raise :class:`TileError`, which carries the file,
the operation, its result code and the code's meaning.
"""

from ._core import (__version__, mac_key, mac_text, preprocess, result_text,
                    show_library_log)
from .errors import TileError
from .grid import build_grid
from .learning import learn, learn_ap_list
from .locating import locate
from .tile import Rectangle, Tile

__all__ = [
    "Rectangle",
    "Tile",
    "TileError",
    "__version__",
    "build_grid",
    "learn",
    "learn_ap_list",
    "locate",
    "mac_key",
    "mac_text",
    "preprocess",
    "result_text",
    "show_library_log",
]
