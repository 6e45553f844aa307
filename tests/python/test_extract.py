"""Extraction by the tool's rules: nothing written outside the target, no link followed
or created, no file replaced unless asked, a failed member leaves no file."""

import os
import warnings

import pytest

import corvane
from conftest import CORPUS


def make(*members):
    archive = corvane.new()
    for name, data in members:
        archive.add(name, data)
    return archive


def files_below(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


def test_extractall_writes_the_tree_with_dates(tmp_path):
    archive = corvane.open(CORPUS / "jlha-1" / "lh5_h2.lzh")
    written = archive.extractall(tmp_path / "out")
    assert len(written) == 8
    for member in archive:
        path = tmp_path / "out" / member.name
        assert path.read_bytes() == member.read()
        assert int(path.stat().st_mtime) == int(member.date.timestamp())


@pytest.mark.parametrize("name, lands_at", [
    ("/etc/evil", "etc/evil"), ("../../evil", "evil"), ("a/../../b", "a/b"),
    ("C:/dos/evil", "dos/evil"), ("./x//y", "x/y")])
def test_unsafe_parts_are_dropped(tmp_path, name, lands_at):
    archive = make((name, b"payload"))
    target = tmp_path / "t"
    with pytest.warns(corvane.UnsafePathWarning):
        archive[0].extract(target)
    assert (target / lands_at).read_bytes() == b"payload"
    assert files_below(tmp_path) == sorted(["t"] + _prefixes(lands_at, "t"))


def _prefixes(path, root):
    parts = path.split("/")
    return [os.path.join(root, *parts[:i]) for i in range(1, len(parts) + 1)]


def test_the_corpus_regression_archives_stay_inside(tmp_path):
    for name in ("abspath.lzh", "dotdot.lzh", "symlink1.lzh", "symlink2.lzh", "unixsep.lzh"):
        archive = corvane.open(CORPUS / "regression" / name)
        target = tmp_path / name
        for member in archive:
            try:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", corvane.UnsafePathWarning)
                    member.extract(target)
            except OSError:
                pass
    for path in tmp_path.rglob("*"):
        assert not path.is_symlink(), path
        assert path.resolve().is_relative_to(tmp_path.resolve())


def test_a_planted_link_is_not_followed(tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    target = tmp_path / "target"
    target.mkdir()
    (target / "sub").symlink_to(outside)
    (target / "file").symlink_to(outside / "file")
    archive = make(("sub/evil", b"x"), ("file", b"y"))
    with pytest.raises(OSError, match="symbolic link"):
        archive["sub/evil"].extract(target)
    with pytest.raises(OSError, match="symbolic link"):
        archive["file"].extract(target, replace=True)
    assert list(outside.iterdir()) == []


def test_link_members_are_never_created(tmp_path):
    link = corvane.open(CORPUS / "lha_unix114i" / "h2_symlink.lzh")[0]
    with pytest.raises(OSError, match="links are never created"):
        link.extract(tmp_path)
    assert list(tmp_path.iterdir()) == []


def test_an_existing_file_is_replaced_only_when_asked(tmp_path):
    (tmp_path / "a.txt").write_bytes(b"old")
    archive = make(("a.txt", b"new"))
    with pytest.raises(FileExistsError):
        archive[0].extract(tmp_path)
    assert (tmp_path / "a.txt").read_bytes() == b"old"
    archive[0].extract(tmp_path, replace=True)
    assert (tmp_path / "a.txt").read_bytes() == b"new"
    assert files_below(tmp_path) == ["a.txt"]  # no temporary file left


def test_a_crc_failure_leaves_no_file(tmp_path):
    data = bytearray((CORPUS / "jlha-1" / "lh5_h1.lzh").read_bytes())
    data[data.index(b"text_large.txt") + 40] ^= 0x55
    member = corvane.open(bytes(data))["text_large.txt"]
    with pytest.raises(corvane.CRCError):
        member.extract(tmp_path)
    assert list(tmp_path.iterdir()) == []
