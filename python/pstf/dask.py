"""Many documents on Dask: a bag of documents, or a DataFrame with one row per document.

Each partition is read by ``pstf.read_many`` in the worker that computes it, and only the paths
travel there, so the same code runs on a laptop (Dask's default scheduler, or
``distributed.LocalCluster``) and on a cluster of several machines
(``distributed.Client("tcp://scheduler:8786")``). Every worker must see the files under the same
paths (a shared file system), and have the module installed.
"""

import glob as _glob
import os as _os

import pstf as _pstf

__all__ = ["paths", "bag", "dataframe", "document_row", "columns"]


def paths(source):
    """The paths `source` names: a path, a glob pattern (its matches, sorted), or a list of them.

    A pattern that matches nothing raises FileNotFoundError, rather than giving an empty job.
    """
    if isinstance(source, (str, bytes, _os.PathLike)):
        source = [source]
    out = []
    for item in source:
        item = _os.fsdecode(_os.fspath(item))
        if _glob.has_magic(item):
            matches = sorted(_glob.glob(item))
            if not matches:
                raise FileNotFoundError(f"no file matches {item!r}")
            out.extend(matches)
        else:
            out.append(item)
    return out


def _read_partition(names, jobs, filter):
    return _pstf.read_many(names, jobs=jobs, filter=filter)


def bag(source, *, files_per_partition=16, jobs=1, filter=None):
    """A ``dask.bag.Bag`` of ``pstf.Document``, in the order of ``paths(source)``.

    `jobs` threads read each partition; with one worker thread per core, 1 is right.
    """
    import dask.bag as db

    names = paths(source)
    parts = max(1, -(-len(names) // max(1, files_per_partition)))
    return db.from_sequence(names, npartitions=parts).map_partitions(
        _read_partition, jobs, filter
    )


def columns(types, *, filter=None):
    """The DataFrame's columns for these field-type columns, in order."""
    counts = ["count_" + name for name in _pstf.read(b"", filter=filter).counts]
    return ["file", "bytes", *counts, "body", "message_id", "in_reply_to", "references", *types]


def document_row(doc, types):
    """One document as a flat dict: file, bytes, its counts (``count_NAME``, notes among them),
    the body text (``body``, the name of pstfdump's csv column), the ids of its message's
    Message-ID, In-Reply-To and References (``message_id``, ``in_reply_to``, ``references``: a
    space apart as in pstfdump's csv columns, None when there are none), and for each name in
    `types` the texts of the fields of that type joined by a line end (None when the document has
    none).
    """
    row = {"file": doc.file, "bytes": doc.bytes}
    for name, value in doc.counts.items():
        row["count_" + name] = value
    row["body"] = doc.text
    row["message_id"] = doc.message_id
    row["in_reply_to"] = " ".join(doc.in_reply_to) or None
    row["references"] = " ".join(doc.references) or None
    texts = {}
    for f in doc.fields:
        if f.type is not None:
            texts.setdefault(f.type, []).append(f.text)
    for name in types:
        values = texts.get(name)
        row[name] = "\n".join(values) if values else None
    return row


def dataframe(source, *, types=None, files_per_partition=16, jobs=1, filter=None):
    """A ``dask.dataframe.DataFrame``, one row per document (``document_row``), in path order.

    `types` names the field-type columns; by default every type the filter knows, so that every
    partition has the same columns whatever its documents hold.
    """
    import pandas as pd

    if types is None:
        types = [t.name for t in _pstf.field_types(filter=filter)]
    types = list(types)
    names = columns(types, filter=filter)
    meta = pd.DataFrame({c: pd.Series(dtype="object") for c in names})
    for c in names:
        if c == "bytes" or c.startswith("count_"):
            meta[c] = meta[c].astype("int64")
    docs = bag(source, files_per_partition=files_per_partition, jobs=jobs, filter=filter)
    return docs.map(document_row, types).to_dataframe(meta=meta)
