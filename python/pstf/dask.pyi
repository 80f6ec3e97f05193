"""Type stubs of pstf.dask."""

import os
from typing import Any, Iterable, Optional, Union

from . import Document
from ._pstf import FilterPath

PathSource = Union[str, os.PathLike[str], Iterable[Union[str, os.PathLike[str]]]]

def paths(source: PathSource) -> list[str]: ...
def bag(
    source: PathSource, *, files_per_partition: int = 16, jobs: int = 1, filter: FilterPath = None
) -> Any: ...
def columns(types: Iterable[str], *, filter: FilterPath = None) -> list[str]: ...
def document_row(doc: Document, types: Iterable[str]) -> dict[str, Any]: ...
def dataframe(
    source: PathSource,
    *,
    types: Optional[Iterable[str]] = None,
    files_per_partition: int = 16,
    jobs: int = 1,
    filter: FilterPath = None,
) -> Any: ...
