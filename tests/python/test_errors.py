"""Failures: the component's messages as exceptions, and hostile input that never
crashes the interpreter."""

import random

import pytest

import corvane
from conftest import CORPUS

SOURCE = (CORPUS / "jlha-1" / "lh5_h1.lzh").read_bytes()


def test_a_damaged_header_is_an_archive_error():
    broken = bytearray(SOURCE)
    broken[1] ^= 0xFF  # the first header's checksum no longer holds
    with pytest.raises(corvane.ArchiveError) as raised:
        corvane.open(bytes(broken))
    assert raised.value.message == "LHA Scan failed"
    assert raised.value.code == 0x80004005
    assert not isinstance(raised.value, corvane.CRCError)


def test_damaged_data_is_a_crc_error():
    archive = corvane.open(SOURCE)
    member = archive["text_large.txt"]
    broken = bytearray(SOURCE)
    offset = SOURCE.index(b"text_large.txt") + 40
    broken[offset] ^= 0x55
    damaged = corvane.open(bytes(broken))["text_large.txt"]
    with pytest.raises(corvane.CRCError) as raised:
        damaged.read()
    assert raised.value.message == "CRC error on compressed data"
    assert isinstance(raised.value, corvane.ArchiveError)
    assert corvane.open(bytes(broken)).testzip() == "text_large.txt"
    assert archive.testzip() is None
    assert len(member.read()) == member.size


@pytest.mark.parametrize("method, level", [("lz9", None), ("lhd", None), (0, None),
                                           ("lh5", 10), ("lh7", -1)])
def test_an_unknown_method_or_level_is_refused(method, level):
    archive = corvane.new()
    with pytest.raises(ValueError):
        archive.add("x", b"data", method=method, level=level)
    assert len(archive) == 0


def test_truncated_archive_of_the_corpus():
    with pytest.raises(corvane.ArchiveError):
        archive = corvane.open(CORPUS / "regression" / "truncated.lzh")
        for member in archive:
            member.read()


def test_mutated_archives_never_crash():
    """Random bytes flipped in real archives: every outcome is a value or ArchiveError."""
    sources = [p.read_bytes() for p in sorted((CORPUS / "lha_unix114i").glob("h*_lh*.lzh"))]
    rng = random.Random(24)
    outcomes = {"loaded": 0, "failed": 0}
    for round_ in range(300):
        data = bytearray(rng.choice(sources))
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        if round_ % 7 == 0:
            del data[rng.randrange(len(data)):]
        try:
            archive = corvane.open(bytes(data))
            for member in archive:
                (member.name, member.date, member.mode, member.crc, member.level)
                try:
                    member.read()
                except corvane.ArchiveError:
                    pass
            outcomes["loaded"] += 1
        except corvane.ArchiveError:
            outcomes["failed"] += 1
    assert outcomes["loaded"] > 0 and outcomes["failed"] > 0
