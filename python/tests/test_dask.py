"""pstf.dask on a cluster of worker processes gives what one process gives."""

import pytest

import pstf
import pstf.dask

distributed = pytest.importorskip("distributed")
pd = pytest.importorskip("pandas")


@pytest.fixture(scope="module")
def corpus(tmp_path_factory, examples):
    root = tmp_path_factory.mktemp("corpus")
    paths = []
    for i in range(5):
        for p in examples:
            target = root / f"{i:02d}-{p.name}"
            target.write_bytes(p.read_bytes())
            paths.append(target)
    return root, sorted(paths)


def test_paths_from_list_and_glob(corpus):
    root, paths = corpus
    assert pstf.dask.paths(str(root / "*.pstf")) == [str(p) for p in paths]
    assert pstf.dask.paths(paths[:2]) == [str(p) for p in paths[:2]]
    with pytest.raises(FileNotFoundError):
        pstf.dask.paths(str(root / "*.none"))


def test_local_cluster_of_processes_equals_one_process(corpus):
    root, paths = corpus
    pattern = str(root / "*.pstf")
    types = [t.name for t in pstf.field_types()]
    expected = pd.DataFrame(
        [pstf.dask.document_row(pstf.read(p), types) for p in paths]
    ).reset_index(drop=True)
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        frame = pstf.dask.dataframe(pattern, files_per_partition=4)
        assert frame.npartitions > 1
        got = frame.compute().reset_index(drop=True)
        bag_dicts = pstf.dask.bag(pattern, files_per_partition=4).map(
            lambda d: d.to_dict()
        ).compute()
        workers = client.run(lambda: __import__("os").getpid())
    assert len(workers) == 2
    pd.testing.assert_frame_equal(got, expected, check_dtype=False)
    assert bag_dicts == [pstf.read(p).to_dict() for p in paths]


def test_dataframe_without_a_cluster(corpus):
    root, paths = corpus
    got = pstf.dask.dataframe(paths[:3], types=["MAIL_SUBJECT"]).compute(scheduler="sync")
    assert list(got["file"]) == [str(p) for p in paths[:3]]
    # The body's column has the name of pstfdump's csv column for it.
    assert "body" in got.columns and "text" not in got.columns
    assert list(got["body"]) == [pstf.read(p).text for p in paths[:3]]
    assert list(got["MAIL_SUBJECT"]) == [pstf.read(p).get("MAIL_SUBJECT") for p in paths[:3]]
