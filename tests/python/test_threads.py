"""Threads: many Python threads unpacking, packing and saving at once get what one
thread gets (the GIL is released inside those calls, so they really run together)."""

import concurrent.futures
import random
import sys
import threading
import time

import pytest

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


LONG = (CORPUS / "lha_unix114i" / "lh7_long.lzh").read_bytes()


def _large_new_archive():
    # 8 MiB that do not shrink are stored: saving copies them, long enough to be seen.
    archive = corvane.new()
    archive.add("noise.bin", random.Random(24).randbytes(8 << 20), level=0)
    return archive


# Each call in a loop on a worker thread; the call must let another thread in.
CALLS = {
    "read": lambda: (lambda m: m.read)(corvane.open(LONG)[0]),
    "open": lambda: (lambda: corvane.open(LONG, codepage=1252)),
    "add": lambda: (lambda a: lambda: a.add("x.bin", LONG, method="lh6"))(corvane.new()),
    "save": lambda: _large_new_archive().to_bytes,
}


@pytest.mark.parametrize("name", sorted(CALLS))
def test_the_call_lets_other_threads_run(name):
    """With the interpreter's switch interval far longer than the test, a thread holding
    the GIL keeps it until it lets go itself: the main thread, waking while a worker loops
    over the call, gets in before the loop ends only if the call releases the GIL."""
    call = CALLS[name]()
    rounds, stop = [0], threading.Event()

    def loop():
        while not stop.is_set() and rounds[0] < 200:
            call()
            rounds[0] += 1

    worker = threading.Thread(target=loop)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        worker.start()
        while rounds[0] == 0 and worker.is_alive():
            time.sleep(0.001)  # (these sleeps release the GIL; the loop's calls must too)
        time.sleep(0.001)
        got_in_after = rounds[0]
        stop.set()
    finally:
        sys.setswitchinterval(interval)
    worker.join()
    assert got_in_after < 200, f"{name} held the GIL for the whole loop"
