"""Read and write LHA archives (.lzh, .lha) with the Corvane component.

The shape is that of :mod:`zipfile` and :mod:`tarfile`::

    import corvane

    with corvane.open("old.lzh") as archive:          # a path, bytes or a binary file
        for member in archive:
            print(member.name, member.size, member.method, member.date)
        data = archive["README.TXT"].read()           # bytes; CRCError when damaged
        archive.extractall("out")                     # never outside "out", no links

    archive = corvane.new()
    archive.add("docs/notes.txt", b"hello\\n", method="lh7")
    archive.add_folder("docs/empty")
    archive.save("new.lzh")                           # or archive.to_bytes()

Every call goes to the component (its LHAArchive and LHAFile objects, loaded from the
Corvane module as any client does); a failure raises :class:`ArchiveError` with the
component's message and code, a CRC mismatch :class:`CRCError`. Unpacking, packing,
loading and saving release the GIL, so threads work in parallel. Archives and members
pickle by their bytes, so they travel between processes (see :mod:`corvane.dask`).
"""

from __future__ import annotations

import builtins
import datetime as _datetime
import io
import os
import stat as _stat
from typing import IO, Iterator, List, Optional, Sequence, Union, overload

from . import _corvane
from .errors import ArchiveError, CRCError
from .extract import UnsafePathWarning, write_member
from .names import CodePage, bytes_of_1252, code_page_number, guess_code_page

__all__ = ["Archive", "ArchiveError", "CRCError", "Member", "UnsafePathWarning", "new", "open"]

_UTC = _datetime.timezone.utc
_FOLDER_METHOD = "-lhd-"

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, IO[bytes]]


_PACK_METHODS = ("-lh5-", "-lh6-", "-lh7-")


def _method_name(method: Union[str, int]) -> str:
    """"lh5", "-lh5-" or 5 as the component's method identifier; ValueError for a method
    the component does not pack with."""
    if isinstance(method, int):
        text = f"-lh{method}-"
    else:
        text = method.strip().lower()
        text = text if text.startswith("-") else f"-{text}-"
    if text not in _PACK_METHODS:
        raise ValueError(f"cannot pack with {method!r}: the methods are lh5, lh6 and lh7")
    return text


class Member:
    """One member of an archive: its header's facts and its bytes.

    ``date`` is a :class:`datetime.datetime`: timezone-aware (UTC) where the header holds
    Unix seconds (level 2 headers always, level 0/1 with a Unix time), otherwise naive, in
    the local time of the machine that wrote it (the MS-DOS date fields as stored); None
    when the fields form no date.
    """

    __slots__ = ("_object", "_archive")

    def __init__(self, obj: "_corvane.Member", archive: "Archive") -> None:
        self._object = obj
        self._archive = archive

    @property
    def name(self) -> str:
        """The member's path, '/' between folders."""
        return self._object.name

    @property
    def method(self) -> str:
        """The method identifier as stored, such as "-lh5-" or "-lhd-"."""
        return self._object.method

    @property
    def packed_size(self) -> int:
        """Bytes of packed data."""
        return self._object.packed_size or 0

    @property
    def size(self) -> int:
        """Bytes once unpacked."""
        return self._object.size or 0

    @property
    def date(self) -> Optional[_datetime.datetime]:
        seconds = self._object.unix_time
        if seconds is not None:
            return _datetime.datetime.fromtimestamp(seconds, _UTC)
        fields = self._object.date_fields
        return _datetime.datetime(*fields) if fields is not None else None

    @property
    def mode(self) -> Optional[int]:
        """The Unix st_mode stored (with its type bits), or None when the header has none."""
        return self._object.mode

    @property
    def is_dir(self) -> bool:
        """True for a folder member (a -lhd- member that is not a link)."""
        return self._object.is_folder

    @property
    def is_symlink(self) -> bool:
        return self._object.link_target is not None

    @property
    def link_target(self) -> Optional[str]:
        """What a symbolic-link member points to; None for any other member."""
        return self._object.link_target

    @property
    def crc(self) -> Optional[int]:
        """The CRC-16 the header holds for the unpacked bytes, or None."""
        return self._object.crc

    @property
    def level(self) -> int:
        """The header level (0, 1 or 2; a level-3 header reads as 2)."""
        return self._object.level

    @property
    def os(self) -> str:
        """The id of the system that wrote the member ("U" Unix, "M" MS-DOS ...), "" when
        absent."""
        number = self._object.os_id
        return chr(number) if number else ""

    @property
    def attributes(self) -> int:
        """The MS-DOS attribute byte."""
        return self._object.attributes

    @property
    def is_macbinary(self) -> bool:
        """True when the member's bytes begin with a MacBinary header (as MacLHA stores a
        file with its resource fork)."""
        return self._object.is_macbinary

    def read(self) -> bytes:
        """The member's bytes, unpacked and checked against its CRC (:class:`CRCError`)."""
        return self._object.unpack()

    def read_data_fork(self) -> bytes:
        """A MacBinary member's data fork alone; for any other member the same as read()."""
        return self._object.data_fork()

    def open(self) -> io.BufferedIOBase:
        """A binary file-like object reading the member's bytes."""
        return io.BytesIO(self.read())

    def extract(self, path: Union[str, "os.PathLike[str]"] = ".", replace: bool = False) -> str:
        """Writes the member below the folder path (created when missing) and returns the
        path written. The member never lands outside it: a leading '/', a drive, '.' and
        '..' are dropped from its name (:class:`UnsafePathWarning`), no symbolic link on
        the way is followed, no link member is created (OSError), and an existing file is
        replaced only with replace=True. Its modification time is the member's date."""
        if self.is_symlink:
            raise OSError(f"member {self.name!r} is a symbolic link to {self.link_target!r}; "
                          "links are never created")
        date = self.date
        mtime = date.timestamp() if date is not None else None
        data = None if self.is_dir else self.read()
        return write_member(os.fspath(path), self.name, self.is_dir, data, mtime, replace)

    def _index(self) -> int:
        return self._archive._position(self)

    def __reduce__(self):
        return (_member_from_bytes, (self._archive.to_bytes(), self._index(),
                                     self._archive.code_page))

    def __repr__(self) -> str:
        return f"<corvane.Member {self.name!r} {self.method} size={self.size}>"


class Archive:
    """An LHA archive: a sequence of :class:`Member`, indexable by position and by name.

    Made by :func:`open` or :func:`new`. ``len(archive)``, ``archive[0]``,
    ``archive["name"]`` (the last member of that name, compared as the component does:
    without regard to case; a folder with or without its trailing '/'), ``"name" in
    archive``, iteration, ``with``.
    """

    def __init__(self, code_page: int = 1252, *, _object: Optional["_corvane.Archive"] = None):
        self._object = _object if _object is not None else _corvane.Archive()
        self._object.code_page = code_page
        self._source: Optional[bytes] = None  # the bytes loaded, while nothing changed
        self._members: List[Member] = []
        self._positions: Optional[dict] = None  # member identity -> position, once asked

    def _load(self, data: bytes) -> None:
        self._members = []
        self._changed()
        try:
            self._object.load(data)
        finally:
            self._members = [Member(self._object.at(i), self) for i in range(self._object.count())]
        self._source = bytes(data)

    @property
    def code_page(self) -> int:
        """The code page member names are read and written in."""
        return self._object.code_page

    def __len__(self) -> int:
        return len(self._members)

    def __iter__(self) -> Iterator[Member]:
        return iter(list(self._members))

    @overload
    def __getitem__(self, key: int) -> Member: ...
    @overload
    def __getitem__(self, key: str) -> Member: ...
    @overload
    def __getitem__(self, key: slice) -> List[Member]: ...

    def __getitem__(self, key):
        if isinstance(key, str):
            index = self._find(key)
            if index < 0:
                raise KeyError(key)
            return self._members[index]
        return self._members[key]

    def __contains__(self, name: object) -> bool:
        return isinstance(name, str) and self._find(name) >= 0

    def get(self, name: str) -> Optional[Member]:
        index = self._find(name)
        return self._members[index] if index >= 0 else None

    def names(self) -> List[str]:
        """The members' names in archive order."""
        return [member.name for member in self._members]

    def members(self) -> List[Member]:
        return list(self._members)

    def add(self, name: str, data_or_path: Union[bytes, bytearray, memoryview, str,
                                                 "os.PathLike[str]"],
            method: Union[str, int] = "lh5", date: Optional[_datetime.datetime] = None,
            mode: Optional[int] = None, level: Optional[int] = None,
            header_level: Optional[int] = None) -> Member:
        """Packs bytes, or the file at a path, as a new member at the end.

        method is "lh5", "lh6" or "lh7" (or "-lh5-", or 5); level is the packing effort
        0..9 (None: the component's default). date: an aware datetime is
        stored as that moment, a naive one as those fields (local time); None keeps the
        file's modification time for a path, the component's (now) for bytes. mode: the
        Unix st_mode to store (a path's own by default). header_level: 0, 1 or 2, the
        header the member is saved with (None: the component's choice, level 2 for a name
        with folders)."""
        if isinstance(data_or_path, (str, os.PathLike)):
            path = os.fspath(data_or_path)
            info = os.stat(path)
            if not _stat.S_ISREG(info.st_mode):
                raise IsADirectoryError(f"{path!r} is not a regular file (add_folder makes folders)")
            with builtins.open(path, "rb") as file:
                data = file.read()
            if date is None:
                date = _datetime.datetime.fromtimestamp(int(info.st_mtime), _UTC)
            if mode is None:
                mode = info.st_mode
        else:
            data = data_or_path
        if level is not None and not 0 <= level <= 9:
            raise ValueError(f"a packing level is 0 to 9, not {level}")
        member = Member(self._object.pack(name, data, _method_name(method), level), self)
        self._changed()
        self._members.append(member)
        if header_level is not None:
            member._object.set_level(header_level)
        _set_facts(member, date, mode)
        return member

    def add_folder(self, name: str, date: Optional[_datetime.datetime] = None,
                   mode: Optional[int] = None) -> Member:
        """Appends a folder member (-lhd-, header level 2, mode 040755 by default)."""
        member = Member(self._object.add_folder(name), self)
        self._changed()
        self._members.append(member)
        _set_facts(member, date, None if mode is None else _stat.S_IFDIR | _stat.S_IMODE(mode))
        return member

    def add_symlink(self, name: str, target: str) -> Member:
        """Appends a symbolic-link member pointing at target."""
        member = Member(self._object.add_link(name, target), self)
        self._changed()
        self._members.append(member)
        return member

    def remove(self, member: Union[Member, str, int]) -> None:
        """Removes a member, given as the object, its name or its position."""
        if isinstance(member, Member):
            index = self._position(member)
        elif isinstance(member, str):
            index = self._find(member)
            if index < 0:
                raise KeyError(member)
        else:
            index = range(len(self._members))[member]
        self._object.delete(index)
        self._changed()
        del self._members[index]

    def to_bytes(self) -> bytes:
        """The archive as saved: the bytes loaded when nothing changed since."""
        if self._source is not None:
            return self._source
        return self._object.save()

    def save(self, target: Union[str, "os.PathLike[str]", IO[bytes]]) -> None:
        """Writes the archive to a path or a binary file object."""
        data = self._object.save()
        if hasattr(target, "write"):
            target.write(data)  # type: ignore[union-attr]
        else:
            with builtins.open(os.fspath(target), "wb") as file:  # type: ignore[arg-type]
                file.write(data)

    def extractall(self, path: Union[str, "os.PathLike[str]"] = ".",
                   members: Optional[Sequence[Member]] = None, replace: bool = False) -> List[str]:
        """Writes every member (or those given) below path by :meth:`Member.extract`'s
        rules; folders get their times last. The paths written."""
        chosen = list(self._members if members is None else members)
        written = [member.extract(path, replace) for member in chosen if not member.is_dir]
        # Folders after the files inside them, deepest first, so their times hold.
        folders = sorted((m for m in chosen if m.is_dir), key=lambda m: -m.name.count("/"))
        written += [member.extract(path, replace) for member in folders]
        return written

    def testzip(self) -> Optional[str]:
        """The name of the first member whose bytes do not unpack cleanly, or None."""
        for member in self._members:
            try:
                member.read()
            except ArchiveError:
                return member.name
        return None

    def close(self) -> None:
        self._members = []
        self._object.reset()

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _changed(self) -> None:
        self._source = None
        self._positions = None

    def _find(self, name: str) -> int:
        """The position of the member the component finds for name, or -1. A folder is
        found with or without its trailing '/' (loaded folders are listed with one)."""
        identity = self._object.find(name)
        if not identity and name and not name.endswith("/"):
            identity = self._object.find(name + "/")
        if not identity:
            return -1
        if self._positions is None:
            self._positions = {m._object.identity: i for i, m in enumerate(self._members)}
        return self._positions.get(identity, -1)

    def _position(self, member: Member) -> int:
        for index, held in enumerate(self._members):
            if held is member:
                return index
        raise ValueError(f"{member!r} is not in this archive")

    def __reduce__(self):
        return (_archive_from_bytes, (self.to_bytes(), self.code_page))

    def __repr__(self) -> str:
        return f"<corvane.Archive {len(self)} members>"


def _set_facts(member: Member, date: Optional[_datetime.datetime], mode: Optional[int]) -> None:
    obj = member._object
    if date is not None:
        if date.tzinfo is not None:
            obj.set_unix_time(int(date.timestamp()))
        else:
            obj.set_date_fields((date.year, date.month, date.day, date.hour, date.minute,
                                 date.second))
    if mode is not None:
        obj.set_mode(mode)


def _read_source(source: Source) -> bytes:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    if isinstance(source, (str, os.PathLike)):
        with builtins.open(os.fspath(source), "rb") as file:
            return file.read()
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("the file object must be opened in binary mode")
        return bytes(data)
    raise TypeError(f"expected a path, bytes or a binary file object, not {type(source).__name__}")


def open(source: Source, codepage: CodePage = "auto") -> Archive:  # noqa: A001 (as zipfile)
    """Loads the archive in source: a path, a bytes-like object or a binary file object.

    codepage is what the names are in: "auto" (guessed from every name's stored bytes, as
    the corvane tool guesses: UTF-8, Shift-JIS or Windows-1252), a number (1252, 437, 932,
    65001) or a name ("cp932", "utf-8" ...). A damaged header raises ArchiveError
    ("LHA Scan failed")."""
    data = _read_source(source)
    chosen = code_page_number(codepage)
    archive = Archive(1252 if chosen is None else chosen)
    archive._load(data)
    if chosen is None:
        # The names were read in 1252, which gives back every stored byte; read them
        # again in the code page they turn out to be in.
        guessed = guess_code_page(bytes_of_1252(name) for name in archive.names())
        if guessed != 1252:
            archive = Archive(guessed)
            archive._load(data)
    return archive


def new(codepage: CodePage = 65001) -> Archive:
    """A new, empty archive; names are stored in codepage (UTF-8 by default)."""
    chosen = code_page_number(codepage)
    return Archive(65001 if chosen is None else chosen)


def _archive_from_bytes(data: bytes, code_page: int) -> Archive:
    archive = Archive(code_page)
    archive._load(data)
    return archive


def _member_from_bytes(data: bytes, index: int, code_page: int) -> Member:
    return _archive_from_bytes(data, code_page)[index]
