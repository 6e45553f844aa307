"""Many archives on a Dask cluster.

``read_listing`` makes one :mod:`dask.dataframe` partition per archive, so a cluster's
workers read and check the archives in parallel; ``extract_all`` writes every member of
every archive below a folder the same way. Archives and members pickle by their bytes, so
they can also be handed to tasks of one's own::

    from distributed import Client, LocalCluster
    import corvane.dask

    with LocalCluster(n_workers=4, processes=True) as cluster, Client(cluster):
        listing = corvane.dask.read_listing("archives/**/*.lzh")
        print(listing[listing.status != "ok"].compute())
"""

from __future__ import annotations

import glob as _glob
import os
from typing import Iterable, List, Optional, Sequence, Union

import pandas

import corvane
from .errors import ArchiveError, CRCError

__all__ = ["COLUMNS", "list_archive", "list_archives", "read_listing", "extract_archive", "extract_all"]

Paths = Union[str, "os.PathLike[str]", Iterable[Union[str, "os.PathLike[str]"]]]

# The listing's columns; "status" is "ok", "crc error", or the message of another failure
# ("unchecked" without check); a row whose name is None stands for an archive that did not
# load (its status says why).
COLUMNS = {
    "path": "object",
    "index": "int64",
    "name": "object",
    "method": "object",
    "packed_size": "int64",
    "size": "int64",
    "date": "object",
    "crc": "Int64",
    "level": "Int64",
    "status": "object",
}


def _paths(paths_or_glob: Paths) -> List[str]:
    if isinstance(paths_or_glob, (str, os.PathLike)):
        text = os.fspath(paths_or_glob)
        if _glob.has_magic(text):
            return sorted(_glob.glob(text, recursive=True))
        return [text]
    return [os.fspath(path) for path in paths_or_glob]


def _empty() -> pandas.DataFrame:
    return pandas.DataFrame({name: pandas.Series(dtype=kind) for name, kind in COLUMNS.items()})


def list_archive(path: str, check: bool = True, codepage: corvane.CodePage = "auto"
                 ) -> pandas.DataFrame:
    """One row per member of the archive at path (one row with name None when it does
    not load); with check, every member is unpacked and its CRC checked."""
    rows = []
    try:
        archive = corvane.open(path, codepage)
    except (ArchiveError, OSError) as error:
        rows.append({"path": path, "index": -1, "name": None, "method": None,
                     "packed_size": 0, "size": 0, "date": None, "crc": None, "level": None,
                     "status": str(error)})
    else:
        for index, member in enumerate(archive):
            status = "unchecked"
            if check:
                try:
                    member.read()
                    status = "ok"
                except CRCError:
                    status = "crc error"
                except ArchiveError as error:
                    status = str(error)
            rows.append({"path": path, "index": index, "name": member.name,
                         "method": member.method, "packed_size": member.packed_size,
                         "size": member.size, "date": member.date, "crc": member.crc,
                         "level": member.level, "status": status})
    if not rows:
        return _empty()
    return pandas.DataFrame(rows, columns=list(COLUMNS)).astype(COLUMNS)


def list_archives(paths: Sequence[str], check: bool = True,
                  codepage: corvane.CodePage = "auto") -> pandas.DataFrame:
    """list_archive's rows of several archives, one after another."""
    frames = [list_archive(path, check, codepage) for path in paths]
    return pandas.concat(frames, ignore_index=True) if frames else _empty()


def read_listing(paths_or_glob: Paths, check: bool = True,
                 codepage: corvane.CodePage = "auto", archives_per_partition: int = 1):
    """A dask.dataframe of every member of every archive: path, index, name, method,
    packed_size, size, date, crc, level and status (see COLUMNS). Each partition lists
    archives_per_partition archives (one task each): many small archives go faster in
    groups, as each task costs the scheduler about a millisecond."""
    import dask.dataframe

    paths = _paths(paths_or_glob)
    if not paths:
        return dask.dataframe.from_pandas(_empty(), npartitions=1)
    if archives_per_partition < 1:
        raise ValueError("archives_per_partition is at least 1")
    groups = [paths[i:i + archives_per_partition]
              for i in range(0, len(paths), archives_per_partition)]
    return dask.dataframe.from_map(list_archives, groups, check=check, codepage=codepage,
                                   meta=_empty(), enforce_metadata=False)


def extract_archive(path: str, target: str, replace: bool = False,
                    codepage: corvane.CodePage = "auto") -> pandas.DataFrame:
    """Writes every member of the archive at path below target (by Member.extract's
    rules); one row per member: path, name, written (the file's path or None), status."""
    rows = []
    try:
        archive = corvane.open(path, codepage)
    except (ArchiveError, OSError) as error:
        return pandas.DataFrame([{"path": path, "name": None, "written": None,
                                  "status": str(error)}])
    members = list(archive)
    ordered = [m for m in members if not m.is_dir] + sorted(
        (m for m in members if m.is_dir), key=lambda m: -m.name.count("/"))
    for member in ordered:
        try:
            written: Optional[str] = member.extract(target, replace)
            status = "ok"
        except CRCError:
            written, status = None, "crc error"
        except (ArchiveError, OSError) as error:
            written, status = None, str(error)
        rows.append({"path": path, "name": member.name, "written": written, "status": status})
    return pandas.DataFrame(rows, columns=["path", "name", "written", "status"])


def extract_all(paths: Paths, target: Union[str, "os.PathLike[str]"], replace: bool = False,
                per_archive_folder: bool = True, codepage: corvane.CodePage = "auto"
                ) -> pandas.DataFrame:
    """Extracts every archive on the current Dask scheduler (the distributed client's
    cluster when there is one) and returns what was written, as extract_archive's rows.
    With per_archive_folder each archive goes to target/<its file name without suffix>,
    so that members of the same name in different archives do not meet."""
    import dask

    paths = _paths(paths)
    target = os.fspath(target)
    os.makedirs(target, exist_ok=True)

    def folder_of(path: str) -> str:
        if not per_archive_folder:
            return target
        return os.path.join(target, os.path.splitext(os.path.basename(path))[0])

    tasks = [dask.delayed(extract_archive)(path, folder_of(path), replace, codepage)
             for path in paths]
    frames: Sequence[pandas.DataFrame] = dask.compute(*tasks)
    if not frames:
        return pandas.DataFrame(columns=["path", "name", "written", "status"])
    return pandas.concat(frames, ignore_index=True)
