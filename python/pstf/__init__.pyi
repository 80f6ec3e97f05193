"""Type stubs of the pstf package."""

from typing import NamedTuple

from ._pstf import (
    Document as Document,
    Event as Event,
    Events as Events,
    Field as Field,
    FilterError as FilterError,
    FilterPath,
    Note as Note,
    NoteKind as NoteKind,
    Source as Source,
    default_filter_path as default_filter_path,
    events as events,
    filter_info as filter_info,
    read as read,
    read_many as read_many,
)

__version__: str

class FieldType(NamedTuple):
    name: str
    lead_code: int
    mark_code: int

def field_types(*, filter: FilterPath = None) -> list[FieldType]: ...
