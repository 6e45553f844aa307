#!/usr/bin/env python3
"""Figures of the Python package beside the C++ in-process rate, in one run:

  read     every member of the text archive (16 MiB of the system's C headers, packed by
           Debian's jlha at -lh5-, as bench/unpack_bench makes it in bench-inputs/) read
           through Python, best of five rounds, against unpack_bench's in-process rate on
           the same archive (target: at least 0.9 of it);
  threads  1 and 8 Python threads, each loading and reading its own copy of that archive,
           the aggregate rate and the ratio (target: 8 threads at least 6 times one, on a
           machine with 8 processors or more), beside 8 processes, and again with glibc
           told to keep large blocks on its heap (see thread_figures' caller);
  dask     corvane.dask.read_listing of many small archives (10,000 by default, 20 to a
           partition) on a distributed.LocalCluster of 1 and of 4 worker processes
           (target: 4 workers at least 3 times one).

  PYTHONPATH=build/python python3 python/bench/python_bench.py [--archives N]
      [--per-partition K] [--skip-dask]
(run from the source tree, after building; it finds build/bin/unpack_bench there).
"""

import argparse
import multiprocessing
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import corvane

INPUTS = pathlib.Path("bench-inputs")


def text_archive() -> pathlib.Path:
    archive = INPUTS / "text-lh5.lzh"
    if archive.exists():
        return archive
    INPUTS.mkdir(exist_ok=True)
    files = sorted(p for p in pathlib.Path("/usr/include").rglob("*.h")
                   if p.is_file() and not p.is_symlink())
    text = bytearray()
    for path in files:
        if len(text) >= 16 << 20:
            break
        text += path.read_bytes()
    del text[16 << 20:]
    (INPUTS / "text").write_bytes(text)
    if shutil.which("jlha"):
        subprocess.run(["jlha", "co5", archive.name, "text"], cwd=INPUTS,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    else:
        print("jlha is not installed: the text archive is packed by corvane")
        made = corvane.new()
        made.add("text", bytes(text))
        made.save(archive)
    return archive


def best_rate(function, size, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return size / best / 1e6


def cpp_rate(archive: pathlib.Path):
    bench = pathlib.Path("build/bin/unpack_bench")
    if not bench.exists():
        return None
    out = subprocess.run([str(bench), str(archive)], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith(str(archive)):
            return float(line.split()[2])
    return None


def read_figures(archive_path: pathlib.Path) -> None:
    data = archive_path.read_bytes()
    archive = corvane.open(data)
    size = sum(member.size for member in archive)
    python = best_rate(lambda: [member.read() for member in archive], size)
    cpp = cpp_rate(archive_path)
    print(f"read     {archive_path} ({size} bytes): python {python:8.1f} MB/s", end="")
    if cpp is None:
        print("   (build/bin/unpack_bench not built: no C++ figure)")
    else:
        print(f"   C++ in process {cpp:8.1f} MB/s   python/C++ {python / cpp:.2f}"
              f"   (target >= 0.90)")


def thread_figures(archive_path: pathlib.Path) -> None:
    data = archive_path.read_bytes()
    size = sum(member.size for member in corvane.open(data))
    rates = {}
    for count in (1, 2, 4, 8):
        copies = [bytes(bytearray(data)) for _ in range(count)]
        barrier = threading.Barrier(count + 1)

        def work(copy):
            barrier.wait()
            for _ in range(3):
                for member in corvane.open(copy):
                    member.read()

        best = float("inf")
        for _ in range(3):
            threads = [threading.Thread(target=work, args=(c,)) for c in copies]
            for thread in threads:
                thread.start()
            barrier.wait()
            start = time.perf_counter()
            for thread in threads:
                thread.join()
            best = min(best, time.perf_counter() - start)
            barrier.reset()
        rates[count] = 3 * count * size / best / 1e6
        print(f"threads  {count} thread(s), each its own archive: {rates[count]:8.1f} MB/s"
              f"   x{rates[count] / rates[1]:.2f} of one")
    print(f"threads  8 threads / 1 thread {rates[8] / rates[1]:.2f} (target >= 6 on 8 or more"
          f" processors; this machine has {os.cpu_count()})")
    # What the machine gives 8 workers that share nothing at all: 8 processes doing the
    # same. Threads near this figure are held back by the processors, not by the GIL.
    with multiprocessing.get_context("spawn").Pool(8) as pool:
        pool.map(_read_rounds, [(str(archive_path), 1)] * 8)  # started and warmed up
        best = float("inf")
        for _ in range(3):
            start = time.perf_counter()
            pool.map(_read_rounds, [(str(archive_path), 3)] * 8)
            best = min(best, time.perf_counter() - start)
    processes = 3 * 8 * size / best / 1e6
    print(f"threads  (8 processes instead: {processes:8.1f} MB/s   x{processes / rates[1]:.2f} of"
          f" one thread; 8 threads reach {rates[8] / processes:.2f} of it)")


def _read_rounds(job) -> None:
    path, rounds = job
    data = pathlib.Path(path).read_bytes()
    for _ in range(rounds):
        for member in corvane.open(data):
            member.read()


def dask_figures(count: int, per_partition: int) -> None:
    import distributed
    import corvane.dask

    with tempfile.TemporaryDirectory() as folder:
        # Small archives of a few members each, as a collection of old files would be.
        pieces = [(pathlib.Path("/usr/include/stdio.h").read_bytes() * 2)[i * 997:(i + 3) * 997]
                  for i in range(8)]
        for i in range(count):
            archive = corvane.new()
            for k in range(3):
                archive.add(f"dir{i % 10}/file{k}.txt", pieces[(i + k) % len(pieces)])
            archive.save(os.path.join(folder, f"a{i:05d}.lzh"))
        paths = sorted(str(p) for p in pathlib.Path(folder).glob("*.lzh"))
        times = {}
        for workers in (1, 4):
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                          processes=True, host="127.0.0.1",
                                          dashboard_address=None) as cluster, \
                    distributed.Client(cluster):
                start = time.perf_counter()
                rows = len(corvane.dask.read_listing(
                    paths, archives_per_partition=per_partition).compute())
                times[workers] = time.perf_counter() - start
            print(f"dask     {count} archives ({per_partition} a partition), {rows} members"
                  f" on {workers} worker(s):"
                  f" {times[workers]:7.2f} s  {count / times[workers]:8.1f} archives/s")
        print(f"dask     4 workers / 1 worker {times[1] / times[4]:.2f} (target >= 3;"
              f" this machine has {os.cpu_count()} processors)")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--archives", type=int, default=10000)
    parser.add_argument("--per-partition", type=int, default=20)
    parser.add_argument("--skip-dask", action="store_true")
    parser.add_argument("--threads-only", action="store_true")
    args = parser.parse_args()
    os.environ.setdefault("CORVANE_REGISTRY", ":memory:")
    archive = text_archive()
    if args.threads_only:
        thread_figures(archive)
        return 0
    print(f"(load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors)")
    read_figures(archive)
    thread_figures(archive)
    if "MALLOC_MMAP_THRESHOLD_" not in os.environ:
        # Each read makes two blocks of the member's size (the component's array and the
        # bytes object); glibc maps blocks that large one by one, and mapping and unmapping
        # take a lock of the whole address space, which threads share and processes do
        # not. With such blocks taken from the heap instead, the threads run apart.
        print("threads  again with glibc keeping large blocks on its heap "
              "(MALLOC_MMAP_THRESHOLD_=256M MALLOC_TRIM_THRESHOLD_=1G):", flush=True)
        subprocess.run([sys.executable, __file__, "--threads-only"], check=False,
                       env=dict(os.environ, MALLOC_MMAP_THRESHOLD_=str(256 << 20),
                                MALLOC_TRIM_THRESHOLD_=str(1 << 30)))
    if not args.skip_dask:
        dask_figures(args.archives, args.per_partition)
    return 0


if __name__ == "__main__":
    sys.exit(main())
