"""Many documents on a Dask cluster: a bag of documents, or a DataFrame with one row per document.

Each partition is read by ``pstf.read_many`` on the worker that holds it, so the same code runs on
a laptop (Dask's default scheduler, or ``distributed.LocalCluster``) and on a cluster of several
machines (``distributed.Client("tcp://scheduler:8786")``). The files must be readable under the
same paths on every worker.
"""

import glob as _glob
import os as _os

import pstf as _pstf

__all__ = ["paths", "bag", "to_dataframe", "dataframe", "document_row"]


def paths(source):
    """The paths `source` names: a glob pattern (sorted matches), a path, or a list of either."""
    if isinstance(source, (str, _os.PathLike)):
        source = [source]
    out = []
    for item in source:
        item = _os.fspath(item)
        if _glob.has_magic(item):
            matches = sorted(_glob.glob(item))
            if not matches:
                raise FileNotFoundError(f"no file matches {item!r}")
            out.extend(matches)
        else:
            out.append(item)
    return out


def _read_partition(part, jobs, filter):
    return _pstf.read_many(part, jobs=jobs, filter=filter)


def bag(source, *, files_per_partition=16, jobs=1, filter=None):
    """A ``dask.bag`` of ``pstf.Document``, in the order of the paths."""
    import dask.bag as db

    names = paths(source)
    # Each element is a path until the partition is read: only the names travel to the workers.
    parts = max(1, -(-len(names) // files_per_partition))
    return db.from_sequence(names, npartitions=parts).map_partitions(
        _read_partition, jobs, filter
    )


def document_row(doc, types=None):
    """One document as a flat row: file, bytes, counts, notes and one column per field type.

    A type's column holds the text of every field of that type, joined by a line end; with `types`
    the columns are exactly those types (an absent one is None), otherwise every type the document
    has.
    """
    row = {"file": doc.file, "bytes": doc.bytes}
    for name, value in doc.counts.items():
        row["count_" + name] = value
    row["notes"] = len(doc.notes)
    row["text"] = doc.text
    texts = {}
    for f in doc.fields:
        if f.type is not None:
            texts.setdefault(f.type, []).append(f.text)
    for name in types if types is not None else sorted(texts):
        values = texts.get(name)
        row[name] = "\n".join(values) if values else None
    return row


def _rows(docs, types):
    import pandas as pd

    return pd.DataFrame([document_row(d, types) for d in docs], columns=_columns(types))


def _columns(types):
    counts = ["count_" + c for c in _COUNT_NAMES]
    return ["file", "bytes", *counts, "notes", "text", *types]


def _count_names():
    return list(_pstf.read(b"").counts)


_COUNT_NAMES = None


def dataframe(source, *, types=None, files_per_partition=16, jobs=1, filter=None):
    """A Dask DataFrame with one row per document (see ``document_row``), in the order of the paths.

    `types` fixes the field-type columns; by default they are every type the filter knows, so every
    partition has the same columns.
    """
    import dask.dataframe as dd
    import pandas as pd

    global _COUNT_NAMES
    if _COUNT_NAMES is None:
        _COUNT_NAMES = _count_names()
    if types is None:
        types = [t.name for t in _pstf.field_types(filter=filter)]
    types = list(types)
    docs = bag(source, files_per_partition=files_per_partition, jobs=jobs, filter=filter)
    meta = pd.DataFrame({c: pd.Series(dtype="object") for c in _columns(types)})
    for c in ["bytes", "notes", *("count_" + n for n in _COUNT_NAMES)]:
        meta[c] = meta[c].astype("int64")
    return dd.from_delayed(
        [_frame_of(p, types) for p in docs.to_delayed()], meta=meta, verify_meta=False
    )


def _frame_of(part, types):
    import dask

    return dask.delayed(_rows)(part, types)


to_dataframe = dataframe
