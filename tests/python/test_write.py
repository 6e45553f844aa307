"""Writing: members added, saved and read back, here and by lhasa."""

import datetime
import io
import os
import subprocess

import pytest

import corvane
from conftest import CORPUS

TEXT = (CORPUS / "jlha-1" / "files" / "text_large.txt").read_bytes()
RANDOM = (CORPUS / "jlha-1" / "files" / "random.bin").read_bytes()
UTC = datetime.timezone.utc


@pytest.mark.parametrize("method, stored", [("lh5", "-lh5-"), ("-lh6-", "-lh6-"), (7, "-lh7-")])
def test_round_trip_by_method(method, stored, lhasa, tmp_path):
    archive = corvane.new()
    archive.add("text.txt", TEXT, method=method)
    archive.add("dir/random.bin", RANDOM, method=method)
    archive.add("empty", b"", method=method)
    saved = tmp_path / "out.lzh"
    archive.save(saved)
    again = corvane.open(saved)
    assert again.names() == ["text.txt", "dir/random.bin", "empty"]
    assert [m.read() for m in again] == [TEXT, RANDOM, b""]
    assert again[0].method == stored
    assert again[0].packed_size < len(TEXT) // 3
    # lhasa reads what was saved, and finds the same bytes.
    check = subprocess.run([lhasa, "t", str(saved)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    piped = subprocess.run([lhasa, "pq", str(saved), "text.txt"], capture_output=True)
    assert piped.stdout == TEXT


def test_dates_modes_and_levels_are_kept():
    archive = corvane.new()
    moment = datetime.datetime(2021, 3, 4, 5, 6, 7, tzinfo=UTC)
    archive.add("aware.txt", b"a", date=moment, mode=0o100600)
    archive.add("naive.txt", b"n", date=datetime.datetime(1999, 12, 31, 23, 59, 58), level=9)
    folder = archive.add_folder("docs/empty")
    archive.add_symlink("docs/link", "../x")
    again = corvane.open(archive.to_bytes())
    assert again["aware.txt"].date == moment
    assert again["aware.txt"].mode == 0o100600
    # Fields given without a zone are the fields stored: a level-2 header reads them as
    # UTC, a level-0/1 header keeps them as local fields.
    naive = again["naive.txt"]
    fields = datetime.datetime(1999, 12, 31, 23, 59, 58)
    assert naive.date == (fields.replace(tzinfo=UTC) if naive.level == 2 else fields)
    assert folder.is_dir and again["docs/empty"].is_dir
    assert again["docs/empty"].name == "docs/empty/"  # loaded folders end in '/'
    link = again["docs/link"]
    assert (link.link_target, link.is_symlink, link.is_dir) == ("../x", True, False)
    assert again["docs/empty"].mode & 0o170000 == 0o040000
    assert again["docs/empty"].level == 2


def test_add_a_file_by_path_keeps_its_time_and_mode(tmp_path):
    source = tmp_path / "script.sh"
    source.write_bytes(b"#!/bin/sh\necho hi\n")
    os.chmod(source, 0o755)
    os.utime(source, (1600000000, 1600000000))
    archive = corvane.new()
    archive.add("bin/script.sh", source)
    member = corvane.open(archive.to_bytes())["bin/script.sh"]
    assert member.read() == source.read_bytes()
    assert member.date == datetime.datetime.fromtimestamp(1600000000, UTC)
    assert member.mode == 0o100755
    with pytest.raises(IsADirectoryError):
        archive.add("dir", tmp_path)


def test_remove_and_save_to_a_file_object():
    archive = corvane.open(CORPUS / "jlha-1" / "lh5_h1.lzh")
    archive.remove("random.bin")
    archive.remove(0)
    archive.remove(archive["runs.bin"])
    with pytest.raises(KeyError):
        archive.remove("random.bin")
    out = io.BytesIO()
    archive.save(out)
    again = corvane.open(out.getvalue())
    assert again.names() == ["one.bin", "text_small.txt", "text_large.txt",
                             "two_symbols.bin", "sub/dir/nested.txt"]
    assert again["text_large.txt"].read() == TEXT
    assert archive.to_bytes() == out.getvalue()


def test_an_unchanged_archive_pickles_as_its_source_bytes():
    data = (CORPUS / "lha_unix114i" / "h1_lh7.lzh").read_bytes()
    archive = corvane.open(data)
    assert archive.to_bytes() == data
    archive.add("new.txt", b"x")
    assert archive.to_bytes() != data
    assert corvane.open(archive.to_bytes()).names()[-1] == "new.txt"
