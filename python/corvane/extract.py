"""Writing members as files below a folder, by the corvane tool's rules.

- A member never writes outside the folder: its name is split at '/', and a leading '/',
  a drive letter ("C:" or "C:/"), "." and ".." components are dropped (with a warning),
  empty components silently.
- No symbolic link is followed: every folder on the way is opened below the last one by
  its handle, without following a link (O_NOFOLLOW), so no link in the folder, whoever
  planted it and whenever, can redirect a write; a link, folder or other file where a
  file is to go is never replaced, and a link member is never created.
- A file is written under a temporary name in its own folder and renamed into place once
  complete, so a failed write never leaves a file under the member's name; without
  ``replace`` an existing file is left alone and the member fails.
"""

from __future__ import annotations

import errno
import itertools
import os
import stat
import warnings
from typing import Optional, Sequence

__all__ = ["UnsafePathWarning", "clean_member_path", "write_member"]

_O_DIRECTORY = getattr(os, "O_DIRECTORY", 0)
_O_NOFOLLOW = getattr(os, "O_NOFOLLOW", 0)
_O_CLOEXEC = getattr(os, "O_CLOEXEC", 0)
_LONGEST_FILE_NAME = 255
_temporary_count = itertools.count(1)


class UnsafePathWarning(UserWarning):
    """Parts of a member's path that would leave the target folder were dropped."""


def _is_drive(name: str) -> bool:
    return (len(name) >= 2 and name[1] == ":" and name[0].isascii() and name[0].isalpha()
            and (len(name) == 2 or name[2] == "/"))


def clean_member_path(name: str) -> tuple[list[str], bool, bool]:
    """The components to create for a member name, whether it names a folder (ends in
    '/'), and whether unsafe parts were dropped."""
    is_folder = name.endswith("/")
    dropped = False
    if _is_drive(name):
        name = name[2:]
        dropped = True
    if name.startswith("/"):
        dropped = True
    parts = []
    for part in name.split("/"):
        if not part:
            continue
        if part in (".", ".."):
            dropped = True
            continue
        parts.append(part)
    return parts, is_folder, dropped


def _check_length(part: str) -> None:
    length = len(os.fsencode(part))
    if length > _LONGEST_FILE_NAME:
        raise OSError(errno.ENAMETOOLONG,
                      f"a part of the path is {length} bytes long, more than a file or "
                      f"folder name may be ({_LONGEST_FILE_NAME})", part)


def _kind_below(folder: int, name: str) -> Optional[int]:
    try:
        return os.lstat(name, dir_fd=folder).st_mode
    except FileNotFoundError:
        return None


def _open_folder_below(folder: int, name: str, create: bool, shown: str) -> int:
    _check_length(name)
    if create:
        try:
            os.mkdir(name, 0o777, dir_fd=folder)
        except FileExistsError:
            pass
    try:
        return os.open(name, os.O_RDONLY | _O_DIRECTORY | _O_NOFOLLOW | _O_CLOEXEC, dir_fd=folder)
    except OSError as error:
        mode = _kind_below(folder, name)
        if mode is not None and stat.S_ISLNK(mode):
            raise OSError(errno.ELOOP, f"{shown!r} is a symbolic link; not followed") from None
        if mode is not None and not stat.S_ISDIR(mode):
            raise OSError(errno.ENOTDIR, f"{shown!r} exists and is not a folder") from None
        raise error


def _open_path(root: int, parts: Sequence[str], create: bool) -> list[int]:
    """Handles of the folders made of parts, each opened below the last (the root's
    handle is not among them)."""
    chain: list[int] = []
    folder = root
    try:
        for i, part in enumerate(parts):
            folder = _open_folder_below(folder, part, create, "/".join(parts[:i + 1]))
            chain.append(folder)
    except BaseException:
        for handle in chain:
            os.close(handle)
        raise
    return chain


def _open_root(target: str) -> int:
    """The target folder (a link the caller gave as the target is followed), created when
    only its last component is missing."""
    try:
        os.mkdir(target)
    except FileExistsError:
        pass
    return os.open(target, os.O_RDONLY | _O_DIRECTORY | _O_CLOEXEC)


def write_member(target: str, name: str, is_folder: bool, data: Optional[bytes],
                 mtime: Optional[float], replace: bool = False) -> str:
    """Writes a member below target (a folder when is_folder, else a file of data) and
    returns the path written. Raises OSError on a refusal."""
    parts, named_folder, dropped = clean_member_path(name)
    is_folder = is_folder or named_folder
    if not parts:
        if is_folder:
            return os.fspath(target)
        raise OSError(errno.EINVAL, f"member {name!r}: no path left to write")
    if dropped:
        warnings.warn(f"member {name!r}: unsafe parts of the path dropped; written as "
                      f"{'/'.join(parts)!r}", UnsafePathWarning, stacklevel=3)
    written = os.path.join(os.fspath(target), *parts)
    root = _open_root(os.fspath(target))
    chain: list[int] = []
    try:
        if is_folder:
            chain = _open_path(root, parts, True)
            if mtime is not None:
                os.utime(chain[-1], (mtime, mtime))
            return written
        chain = _open_path(root, parts[:-1], True)
        folder = chain[-1] if chain else root
        last = parts[-1]
        _check_length(last)
        mode = _kind_below(folder, last)
        if mode is not None:
            if stat.S_ISLNK(mode):
                raise OSError(errno.ELOOP, f"{'/'.join(parts)!r} is a symbolic link; not replaced")
            if not stat.S_ISREG(mode):
                raise OSError(errno.EEXIST, f"{'/'.join(parts)!r} exists and is not a file")
            if not replace:
                raise FileExistsError(errno.EEXIST, f"{'/'.join(parts)!r} already exists")
        _write_file(folder, last, data or b"", mtime, replace)
        return written
    finally:
        for handle in chain:
            os.close(handle)
        os.close(root)


def _write_file(folder: int, name: str, data: bytes, mtime: Optional[float],
                replace: bool) -> None:
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | _O_NOFOLLOW | _O_CLOEXEC
    for _ in range(100):
        temporary = f".corvane-{os.getpid()}-{next(_temporary_count)}"
        try:
            handle = os.open(temporary, flags, 0o666, dir_fd=folder)
            break
        except FileExistsError:
            continue
    else:
        raise OSError(errno.EEXIST, f"cannot create a file beside {name!r}")
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
            file.flush()  # before the time is set, or the last write would change it
            if mtime is not None:
                os.utime(file.fileno(), (mtime, mtime))
        if replace:
            os.rename(temporary, name, src_dir_fd=folder, dst_dir_fd=folder)
        else:
            # A hard link takes no place that exists; the temporary name then goes.
            os.link(temporary, name, src_dir_fd=folder, dst_dir_fd=folder, follow_symlinks=False)
            os.unlink(temporary, dir_fd=folder)
    except BaseException:
        try:
            os.unlink(temporary, dir_fd=folder)
        except FileNotFoundError:
            pass
        raise
