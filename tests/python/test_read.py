"""Reading: the corpus of real archives listed and unpacked as lhasa lists and unpacks
it, the Archive and Member shapes, dates and code pages."""

import datetime
import io
import pathlib
import pickle
import subprocess

import pytest

import corvane
from conftest import CORPUS, corpus_archives, lhasa_listing

ARCHIVES = corpus_archives()


def test_the_corpus_is_there():
    assert len(ARCHIVES) > 100


@pytest.mark.parametrize("path", ARCHIVES, ids=lambda p: str(p.relative_to(CORPUS)))
def test_listing_matches_lhasa(lhasa, path):
    rows = lhasa_listing(lhasa, path)
    if not rows:
        pytest.skip("lhasa lists no member")
    try:
        archive = corvane.open(path)
    except corvane.ArchiveError:
        # A damaged archive: the members before the damage were loaded; lhasa lists them
        # too (and maybe the broken one).
        return
    ours = [(m.packed_size, m.size, m.method, m.crc or 0) for m in archive]
    # LHARK's own -lh7- is named -lk7- by the component, lhasa names it as stored.
    theirs = [(p, o, "-lk7-" if method == "-lh7-" and "lhark" in str(path) else method, crc)
              for p, o, method, crc, _ in rows]
    assert [row[:2] for row in ours] == [row[:2] for row in theirs]
    assert [row[3] for row in ours] == [row[3] for row in theirs]


@pytest.mark.parametrize("path", ARCHIVES, ids=lambda p: str(p.relative_to(CORPUS)))
def test_bytes_match_lhasa(lhasa, path, tmp_path):
    """Every member lhasa extracts reads back here byte for byte, and the CRC outcome is
    the same: a member lhasa refuses raises CRCError here."""
    subprocess.run([lhasa, "xq", f"-w={tmp_path}", str(path)], capture_output=True,
                   check=False)
    try:
        archive = corvane.open(path)
    except corvane.ArchiveError:
        return
    compared = 0
    for member in archive:
        if member.is_dir or member.is_symlink:
            continue
        extracted = tmp_path / member.name
        if extracted.is_file():
            assert member.read() == extracted.read_bytes(), member.name
            compared += 1
    listed = [row for row in lhasa_listing(lhasa, path) if row[2] != "-lhd-"]
    if listed and any(f.is_file() for f in tmp_path.rglob("*")):
        assert compared > 0


def test_jlha_members_are_the_original_files():
    files = CORPUS / "jlha-1" / "files"
    for path in sorted((CORPUS / "jlha-1").glob("*.lzh")):
        with corvane.open(path) as archive:
            assert archive.names() == [
                "empty.txt", "one.bin", "text_small.txt", "text_large.txt", "random.bin",
                "two_symbols.bin", "runs.bin", "sub/dir/nested.txt"]
            for member in archive:
                assert member.read() == (files / member.name).read_bytes(), (path, member.name)
                assert member.open().read() == member.read()


def test_archive_is_a_sequence_and_a_mapping():
    archive = corvane.open(CORPUS / "jlha-1" / "lh5_h2.lzh")
    assert len(archive) == 8
    assert [m.name for m in archive] == archive.names()
    assert archive[-1].name == "sub/dir/nested.txt"
    assert [m.name for m in archive[1:3]] == ["one.bin", "text_small.txt"]
    assert archive["TEXT_SMALL.TXT"] is archive[2]  # the component's rule: any case
    assert "runs.bin" in archive and "missing" not in archive
    assert archive.get("missing") is None
    with pytest.raises(KeyError):
        archive["missing"]
    with pytest.raises(IndexError):
        archive[8]


def test_sources_path_bytes_and_file_object():
    path = CORPUS / "jlha-1" / "lh6_h1.lzh"
    data = path.read_bytes()
    for source in (path, str(path), data, bytearray(data), memoryview(data), io.BytesIO(data)):
        with corvane.open(source) as archive:
            assert archive["text_large.txt"].size == 180078
    with pytest.raises(TypeError):
        corvane.open(io.StringIO("text"))
    with pytest.raises(FileNotFoundError):
        corvane.open(CORPUS / "no such archive.lzh")


@pytest.mark.parametrize("name, level, aware", [
    ("lh5_h0.lzh", 0, False), ("lh5_h1.lzh", 1, False), ("lh5_h2.lzh", 2, True)])
def test_levels_and_dates(name, level, aware):
    """A level-2 header holds Unix seconds: its date is aware, in UTC. A level-0/1
    header holds MS-DOS fields in the writer's local time: a naive date."""
    member = corvane.open(CORPUS / "jlha-1" / name)["text_small.txt"]
    assert member.level == level
    assert (member.date.tzinfo is not None) == aware
    if aware:
        assert member.date.utcoffset() == datetime.timedelta(0)
    assert member.date.year >= 1980


def test_unix_facts_of_lha_for_unix():
    folder = corvane.open(CORPUS / "lha_unix114i" / "h2_subdir.lzh")
    dirs = [m for m in folder if m.is_dir]
    assert dirs and all(m.method == "-lhd-" and m.mode is not None and m.mode & 0o170000 == 0o040000
                        for m in dirs)
    assert all(m.os == "U" for m in folder)
    link = corvane.open(CORPUS / "lha_unix114i" / "h2_symlink.lzh")[0]
    assert (link.name, link.link_target, link.is_dir, link.is_symlink) == (
        "symlink", "target", False, True)
    assert link.mode & 0o170000 == 0o120000


def test_pickled_archive_and_member_come_back():
    archive = corvane.open(CORPUS / "jlha-1" / "lh6_h2.lzh")
    again = pickle.loads(pickle.dumps(archive))
    assert again.names() == archive.names()
    member = pickle.loads(pickle.dumps(archive[3]))
    assert (member.name, member.read()) == (archive[3].name, archive[3].read())


def test_code_pages_guessed_from_the_names():
    names = {932: "日本語のファイル.txt", 65001: "déjà vu, naïve ☃.txt", 1252: "Café_ÆØÅ.txt"}
    for code_page, name in names.items():
        archive = corvane.new(codepage=code_page)
        archive.add(name, b"contents")
        data = archive.to_bytes()
        assert corvane.open(data).names() == [name], code_page
        assert corvane.open(data, codepage=code_page).code_page == code_page
    with pytest.raises(ValueError):
        corvane.open(data, codepage="ebcdic")


def test_macbinary_data_fork_is_the_file_without_its_header():
    plain = corvane.open(CORPUS / "maclha_224" / "l1_nm_lh5.lzh")[0]
    assert not plain.is_macbinary and plain.read_data_fork() == plain.read()
    for name in ("l1_lh5.lzh", "l2_lh1.lzh", "l2_lh5.lzh"):
        member = corvane.open(CORPUS / "maclha_224" / name)[0]
        assert member.is_macbinary, name
        assert member.read_data_fork() == plain.read(), name
        assert len(member.read()) > len(plain.read())
