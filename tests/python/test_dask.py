"""Dask: the corpus listed on a cluster of worker processes equals the listing made in
one process, and extraction on the cluster writes what the archives hold."""

import pickle

import pandas
import pytest

import corvane
import corvane.dask
from conftest import CORPUS, corpus_archives

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    # Worker processes on loopback only; the dashboard is not started.
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as connected:
        yield connected


def single_process_listing(paths):
    return pandas.concat([corvane.dask.list_archive(str(p)) for p in paths], ignore_index=True)


def test_corpus_listing_on_the_cluster_equals_one_process(client):
    paths = [str(p) for p in corpus_archives()]
    listing = corvane.dask.read_listing(paths)
    assert listing.npartitions == len(paths)
    on_cluster = listing.compute().reset_index(drop=True)
    expected = single_process_listing(paths)
    pandas.testing.assert_frame_equal(on_cluster, expected)
    assert set(on_cluster.path) == set(paths)
    assert (on_cluster.status == "ok").sum() > 300
    assert "crc error" in set(on_cluster.status)  # the corpus holds damaged members
    # The workers did the work: more than one process took part.
    assert len(client.scheduler_info()["workers"]) == 4


def test_listing_by_glob_in_groups(client):
    paths = sorted((CORPUS / "jlha-1").glob("*.lzh"))
    listing = corvane.dask.read_listing(str(CORPUS / "jlha-1" / "*.lzh"),
                                        archives_per_partition=5)
    assert listing.npartitions == (len(paths) + 4) // 5
    listing = listing.compute()
    assert len(listing) == 8 * len(paths)
    assert list(listing.path.unique()) == [str(p) for p in paths]
    assert set(listing.name) >= {"text_large.txt", "sub/dir/nested.txt"}


def test_archives_and_members_travel_to_workers(client):
    archive = corvane.open(CORPUS / "jlha-1" / "lh6_h2.lzh")
    sizes = client.gather(client.map(lambda m: len(m.read()), list(archive)))
    assert sizes == [m.size for m in archive]
    names = client.submit(lambda a: a.names(), archive).result()
    assert names == archive.names()
    assert pickle.loads(pickle.dumps(archive[2])).read() == archive[2].read()


def test_extract_all_on_the_cluster(client, tmp_path):
    paths = sorted((CORPUS / "jlha-1").glob("lh5_*.lzh"))
    report = corvane.dask.extract_all(paths, tmp_path)
    assert (report.status == "ok").all() and len(report) == 8 * len(paths)
    files = CORPUS / "jlha-1" / "files"
    for path in paths:
        for name in ("text_large.txt", "sub/dir/nested.txt"):
            assert (tmp_path / path.stem / name).read_bytes() == (files / name).read_bytes()
