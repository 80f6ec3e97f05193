"""Read xPST Fields File documents through the filter.

>>> import pstf
>>> doc = pstf.read("message.pstf")
>>> doc["MAIL_SUBJECT"], len(doc.fields), doc.text[:40]

``read`` takes a path, ``bytes`` or a binary file object with read/seek/tell; ``events`` walks the
filter's output calls in constant memory (with ``runs=True`` a run of characters comes as one
``str``); ``read_many`` reads many documents on threads. ``pstf.dask`` builds a Dask bag or
DataFrame from many files for a cluster.
"""

import collections as _collections

from ._pstf import (  # noqa: F401  (the module's public names)
    Document,
    Events,
    Field,
    FilterError,
    Note,
    default_filter_path,
    events,
    filter_info,
    read,
    read_many,
)
from ._pstf import __version__  # noqa: F401  (the project's version)
from ._pstf import field_types as _field_types

__all__ = [
    "Document",
    "Events",
    "Field",
    "FieldType",
    "FilterError",
    "Note",
    "default_filter_path",
    "events",
    "field_types",
    "filter_info",
    "read",
    "read_many",
]

FieldType = _collections.namedtuple("FieldType", ["name", "lead_code", "mark_code"])
FieldType.__doc__ = "A row of the filter's field-type table."


def field_types(*, filter=None):
    """The filter's field types, in the order of its table."""
    return [FieldType(*row) for row in _field_types(filter=filter)]
