"""Threads: many Python threads unpacking, packing and saving at once get what one
thread gets (the GIL is released inside those calls, so they really run together)."""

import concurrent.futures

import corvane
from conftest import CORPUS

ARCHIVES = sorted((CORPUS / "jlha-1").glob("*.lzh")) + sorted(
    (CORPUS / "lha_unix114i").glob("*_long.lzh"))


def read_all(path):
    with corvane.open(path) as archive:
        return [(m.name, m.read()) for m in archive if not m.is_dir]


def pack_and_read(seed):
    data = bytes((i * seed) % 251 for i in range(200000))
    archive = corvane.new()
    archive.add(f"member{seed}.bin", data, method=("lh5", "lh6", "lh7")[seed % 3])
    return corvane.open(archive.to_bytes())[0].read() == data


def test_eight_threads_read_what_one_reads():
    expected = [read_all(path) for path in ARCHIVES]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for _ in range(2):
            assert list(pool.map(read_all, ARCHIVES)) == expected


def test_one_archive_shared_by_eight_threads():
    archive = corvane.open(CORPUS / "lha_unix114i" / "lh7_long.lzh")
    expected = archive[0].read()
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda _: archive[0].read(), range(16)))
    assert all(result == expected for result in results)


def test_eight_threads_pack():
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        assert all(pool.map(pack_and_read, range(1, 17)))
