"""The exception that a failed library operation raises."""


class TileError(Exception):
    """A library operation on a tile returned a result code other than 0.

    Attributes:
        file: the tile or download the operation worked on; None for bytes
            given in memory.
        operation: the library operation, as the library spells it
            ("loadHeaderAndIndex", "lookup", "preProcess", ...).
        code: its result code, one failure site of the operation.
        meaning: what the code means, as ``telvar-tile codes`` lists it.
        detail: the part of the file concerned (a MAC), or None.
    """

    def __init__(self, file, operation, code, meaning, detail=None):
        super().__init__(file, operation, code, meaning, detail)
        self.file = file
        self.operation = operation
        self.code = code
        self.meaning = meaning
        self.detail = detail

    def __str__(self):
        where = self.file if self.file is not None else "<bytes>"
        if self.detail:
            where += f" ({self.detail})"
        return (f"{where}: {self.operation} failed: code {self.code} "
                f"({self.meaning})")
