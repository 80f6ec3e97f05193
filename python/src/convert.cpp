/*
 * Puts the records of a read into Python as the Document, Field and Note classes, and converts
 * between C++ records, Python objects, dicts and pickle tuples. NewDocument takes over a read's
 * DocumentData inside a PyDocument; the list properties then build their Python lists from it on
 * first use and keep them there. The dicts, the pickle states and the lookups by type go to the
 * C++ records directly, so they neither use nor fill those lists. BindDocument has to run before
 * any of these objects is cast to Python, since py::cast needs a registered type.
 */
#include "convert.h"

#include <pybind11/stl.h>

#include "field_lookup.h"
#include "html_view.h"
#include "sealed_class.h"
#include "thread_ids.h"

namespace py = pybind11;

namespace pstf {

// The records are moved out of `data`, so the caller must not count on them afterwards. Only the
// filter's address is kept, and a failed lookup by type hands it on, so the filter has to outlive
// the document.
py::object NewDocument(DocumentData&& data, py::object file, const tq::host::Filter& filter) {
  PyDocument doc;
  doc.data = std::move(data);
  doc.file = std::move(file);
  doc.filter = &filter;
  // None is what Cached takes for "not made yet". A default py::object holds a null pointer, for
  // which is_none() is false, so Cached would hand that null back as a list.
  doc.fields = doc.paragraphs = doc.notes = py::none();
  return py::cast(std::move(doc));
}

py::str Utf8(const std::string& text) {
  // The call returns a new reference, which is why the result is stolen below, not borrowed. With
  // "replace" bad bytes raise nothing, so null means another failure, such as no memory, with the
  // Python error already set.
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

namespace {

py::object TypeOf(const FieldRecord& f) {
  return f.type ? py::object(Utf8(*f.type)) : py::object(py::none());
}

// The list in `cache`, made from `items` on first use.
template <typename T, typename Make>
py::list Cached(py::object& cache, const std::vector<T>& items, Make make) {
  if (cache.is_none()) {
    py::list list(items.size());
    for (size_t i = 0; i < items.size(); ++i) list[i] = make(items[i]);
    // Stored only when full: if `make` throws halfway, the cache is still None and the next call
    // starts over.
    cache = std::move(list);
  }
  // Borrowing adds a reference, so the cache keeps its own. Later calls return this same list
  // object, not a copy.
  return py::reinterpret_borrow<py::list>(cache);
}

py::list Fields(PyDocument& d) {
  return Cached(d.fields, d.data.fields, [](const FieldRecord& f) { return py::cast(f); });
}

py::list Paragraphs(PyDocument& d) { return Cached(d.paragraphs, d.data.body, &Utf8); }

py::list Notes(PyDocument& d) {
  return Cached(d.notes, d.data.notes, [](const NoteRecord& n) { return py::cast(n); });
}

py::dict Counts(const PyDocument& d) {
  py::dict counts;
  for (const auto& [name, value] : d.data.counts) counts[py::str(name)] = value;
  return counts;
}

// The keys of a field's dict, made once: a large document has a million fields.
struct FieldKeys {
  py::object number = py::str("number"), type = py::str("type"), leadCode = py::str("leadCode"),
             markCode = py::str("markCode"), offset = py::str("offset"), text = py::str("text"),
             closed = py::str("closed");
};

// PyDict_SetItem takes its own references to key and value, so `value` can be released on return
// and the shared keys stay owned by FieldKeys.
void Set(py::dict& j, const py::object& key, py::object value) {
  if (PyDict_SetItem(j.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

// The keys are spelled leadCode and markCode here, while the Python attributes of the same values
// are lead_code and mark_code.
py::dict FieldDict(const FieldRecord& f) {
  static const auto* k = new FieldKeys;  // never freed: the interpreter may end before us
  py::dict j;
  Set(j, k->number, py::int_(f.number));
  Set(j, k->type, TypeOf(f));
  Set(j, k->leadCode, py::int_(f.leadCode));
  Set(j, k->markCode, py::int_(f.markCode));
  Set(j, k->offset, py::int_(f.offset));
  Set(j, k->text, Utf8(f.text));
  Set(j, k->closed, py::bool_(f.closed));
  return j;
}

py::dict NoteDict(const NoteRecord& n) {
  py::dict j;
  j["offset"] = n.offset;
  j["kind"] = Utf8(n.kind);
  j["message"] = Utf8(n.message);
  return j;
}

py::list Ids(const std::vector<std::string>& ids) {
  py::list list;
  for (const std::string& id : ids) list.append(Utf8(id));
  return list;
}

py::object Id(const std::optional<std::string>& id) {
  return id ? py::object(Utf8(*id)) : py::object(py::none());
}

py::object MessageId(const PyDocument& d) { return Id(MessageIdOf(d.data, ThreadIdsOf(d.data))); }

// An empty list stands both for a document without a header block and for a block that gives no
// ids. The ids are worked out anew on each call.
py::list InReplyTo(const PyDocument& d) {
  const auto ids = ThreadIdsOf(d.data);
  return Ids(ids ? ids->inReplyTo : std::vector<std::string>());
}

py::list References(const PyDocument& d) {
  const auto ids = ThreadIdsOf(d.data);
  return Ids(ids ? ids->references : std::vector<std::string>());
}

// Python dicts keep insertion order, so the order of these assignments is the order of the keys in
// the result. The lists are new ones, so changing the returned dict leaves the document's cached
// lists alone.
py::dict ToDict(const PyDocument& d) {
  py::dict j;
  j["file"] = d.file;
  j["bytes"] = d.data.bytes;
  py::list fields, notes;
  for (const FieldRecord& f : d.data.fields) fields.append(FieldDict(f));
  for (const NoteRecord& n : d.data.notes) notes.append(NoteDict(n));
  j["fields"] = fields;
  py::list paragraphs;
  for (const std::string& p : d.data.body) paragraphs.append(Utf8(p));
  j["body"] = paragraphs;
  j["counts"] = Counts(d);
  j["notes"] = notes;
  // As in the tool's object: last, and only where the document has a header block.
  if (const auto ids = ThreadIdsOf(d.data)) {
    // The ids already found are passed on, so ThreadIdsOf runs once for all three keys.
    j["message_id"] = Id(MessageIdOf(d.data, ids));
    j["in_reply_to"] = Ids(ids->inReplyTo);
    j["references"] = Ids(ids->references);
  }
  return j;
}

// The first field of `type`, or null.
const FieldRecord* FirstOfType(const PyDocument& d, const std::string& type) {
  for (const FieldRecord& f : d.data.fields) {
    if (f.type && *f.type == type) return &f;
  }
  return nullptr;
}

// Pickled as plain tuples (see sealed_class.h), so documents travel between processes (a Dask
// cluster's workers).
py::tuple FieldState(const FieldRecord& f) {
  return py::make_tuple(f.number, TypeOf(f), f.leadCode, f.markCode, f.offset, Utf8(f.text),
                        f.closed);
}

FieldRecord FieldFromState(const py::tuple& t) {
  FieldRecord f;
  f.number = t[0].cast<uint32_t>();
  // None leaves the type unset, the reverse of TypeOf. The casts throw when a value has the wrong
  // Python type or does not fit, as -1 for `number` would.
  if (!t[1].is_none()) f.type = t[1].cast<std::string>();
  f.leadCode = t[2].cast<int32_t>();
  f.markCode = t[3].cast<int32_t>();
  f.offset = t[4].cast<int64_t>();
  f.text = t[5].cast<std::string>();
  f.closed = t[6].cast<bool>();
  return f;
}

py::tuple NoteState(const NoteRecord& n) {
  return py::make_tuple(n.offset, Utf8(n.kind), Utf8(n.message));
}

NoteRecord NoteFromState(const py::tuple& t) {
  return {t[0].cast<int64_t>(), t[1].cast<std::string>(), t[2].cast<std::string>()};
}

// The filter, the cached hash and the cached lists are left out: the first is an address in this
// process, the others can be made again. Counts travel as a list of (name, value) pairs, which
// keeps their order for the comparison in SameContent.
py::tuple DocumentState(const PyDocument& d) {
  py::list fields, notes, paragraphs, counts;
  for (const FieldRecord& f : d.data.fields) fields.append(FieldState(f));
  for (const NoteRecord& n : d.data.notes) notes.append(NoteState(n));
  for (const std::string& p : d.data.body) paragraphs.append(Utf8(p));
  for (const auto& [name, value] : d.data.counts) counts.append(py::make_tuple(name, value));
  return py::make_tuple(d.file, d.data.bytes, fields, paragraphs, notes, counts);
}

PyDocument DocumentFromState(const py::tuple& t) {
  PyDocument d;
  d.file = t[0];
  d.data.bytes = t[1].cast<int64_t>();
  // The state carries neither `ok` nor an error, so a restored document counts as a successful
  // read.
  d.data.ok = true;
  for (py::handle f : t[2]) d.data.fields.push_back(FieldFromState(f.cast<py::tuple>()));
  for (py::handle p : t[3]) d.data.body.push_back(p.cast<std::string>());
  for (py::handle n : t[4]) d.data.notes.push_back(NoteFromState(n.cast<py::tuple>()));
  for (py::handle c : t[5]) {
    auto pair = c.cast<py::tuple>();
    d.data.counts.emplace_back(pair[0].cast<std::string>(), pair[1].cast<uint64_t>());
  }
  // Cached needs None here, as in NewDocument; `filter` keeps its null default.
  d.fields = d.paragraphs = d.notes = py::none();
  return d;
}

// Equality by value, and a hash that agrees with it: the objects never change once made.
template <typename T, typename Same, typename Hash>
void ComparedByValue(py::class_<T>& cls, Same same, Hash hash) {
  cls.def("__eq__", [same](const T& self, py::handle other) -> py::object {
    // NotImplemented lets Python try the other operand and then fall back to identity, so
    // comparing a Field with 3 gives False, not an exception. The check also has to precede the
    // cast, which would throw for a foreign type.
    if (!py::isinstance<T>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return py::bool_(same(self, other.cast<const T&>()));
  });
  // Python treats a class with __eq__ but no __hash__ as unhashable, so both are set together.
  // Whatever `same` calls equal, `hash` must map to one value, or sets and dicts would miss
  // entries.
  cls.def("__hash__", hash);
}

}  // namespace

void BindDocument(py::module_& m) {
  py::class_<FieldRecord> field(m, "Field", py::is_final(),
                                "One field of a document, as the filter marked it.");
  // `type` and `text` are properties so that they pass through Utf8; def_readonly on a std::string
  // would raise for bytes that are not UTF-8.
  field.def_readonly("number", &FieldRecord::number, "The field number the filter passed.")
      .def_property_readonly("type", &TypeOf,
                             "The field type's name, or None for codes no type has.")
      .def_readonly("lead_code", &FieldRecord::leadCode)
      .def_readonly("mark_code", &FieldRecord::markCode)
      .def_property_readonly(
          "text", [](const FieldRecord& f) { return Utf8(f.text); }, "The field's text.")
      .def_readonly("offset", &FieldRecord::offset,
                    "Byte offset of the field's begin_tag in the source.")
      .def_readonly("closed", &FieldRecord::closed,
                    "False when no end_tag closed it (left open, or another field began).")
      .def("to_dict", &FieldDict, "The field as the document's to_dict() writes it.")
      .def("__repr__", [](const FieldRecord& f) {
        // With !r a missing type prints as type=None, without quotes, and so differs from a type
        // named 'None'.
        return py::str("Field(number={}, type={!r}, text={!r})")
            .format(f.number, TypeOf(f), Utf8(f.text));
      });

  RefuseNewExceptFromState(field, "made by a read", &FieldState, &FieldFromState);
  ComparedByValue(
      field, [](const FieldRecord& a, const FieldRecord& b) { return a == b; },
      [](const FieldRecord& f) { return ContentHash(f); });

  py::class_<NoteRecord> note(m, "Note", py::is_final(),
                              "Something the filter passed over in silence.");
  note.def_readonly("offset", &NoteRecord::offset, "Byte offset in the source.")
      .def_property_readonly("kind", [](const NoteRecord& n) { return Utf8(n.kind); })
      .def_property_readonly("message", [](const NoteRecord& n) { return Utf8(n.message); })
      .def("to_dict", &NoteDict)
      .def("__repr__", [](const NoteRecord& n) {
        return py::str("Note(offset={}, kind={!r}, message={!r})")
            .format(n.offset, Utf8(n.kind), Utf8(n.message));
      });

  RefuseNewExceptFromState(note, "made by a read", &NoteState, &NoteFromState);
  ComparedByValue(
      note, [](const NoteRecord& a, const NoteRecord& b) { return a == b; },
      [](const NoteRecord& n) { return ContentHash(n); });

  py::class_<PyDocument> document(m, "Document", py::is_final(),
                                  "A document read through the filter.");
  // `text` joins the list from Paragraphs, so asking for it fills that cache too: ["a", "b"] gives
  // "a\nb", and no paragraphs give an empty string.
  document.def_readonly("file", &PyDocument::file, "The source's name: its path, or '<bytes>'.")
      .def_property_readonly(
          "bytes", [](const PyDocument& d) { return d.data.bytes; },
          "The document's length in bytes, as read.")
      .def_property_readonly("fields", &Fields, "The fields, in document order.")
      .def_property_readonly(
          "paragraphs", &Paragraphs,
          "The body: the text outside fields, one string per paragraph that has some.")
      .def_property_readonly(
          "text", [](PyDocument& d) { return py::str("\n").attr("join")(Paragraphs(d)); },
          "The body as one text: its paragraphs, a line end between each two.")
      .def_property_readonly("notes", &Notes, "What the filter passed over, with offsets.")
      .def_property_readonly("counts", &Counts, "The document's counters.")
      .def_property_readonly(
          "message_id", &MessageId,
          "The id pstfdump's Message-ID holds: the first MAIL_INTERNET_MESSAGE_ID in the form "
          "<left@right>, else, where the document has no such field, the Message-ID line of its "
          "transport header block; None where it writes none.")
      .def_property_readonly("in_reply_to", &InReplyTo,
                             "The ids of the In-Reply-To line of the document's transport header "
                             "block, each <left@right>, as pstfdump's In-Reply-To holds them.")
      .def_property_readonly("references", &References,
                             "The ids of its References line, in its order, as pstfdump's "
                             "References holds them.")
      .def("to_dict", &ToDict,
           "The document as pstfdump --format json writes it: file, bytes, fields, body, "
           "counts, notes, and message_id, in_reply_to and references where it has a "
           "transport header block.")
      .def(py::pickle(&DocumentState, &DocumentFromState))
      .def(
          "__getitem__",
          [](const PyDocument& d, const std::string& type) {
            const FieldRecord* f = FirstOfType(d, type);
            // RaiseNoField has to throw, since the next line reads through `f`. It gets a null
            // filter for a document that was unpickled.
            if (f == nullptr) RaiseNoField(type, d.filter);
            return Utf8(f->text);
          },
          "The text of the first field of this type; KeyError, saying whether the name is no "
          "field type or one the document does not hold, when there is none.")
      .def("__contains__", [](const PyDocument& d,
                              const std::string& type) { return FirstOfType(d, type) != nullptr; })
      .def(
          "get",
          [](const PyDocument& d, const std::string& type, py::object fallback) {
            const FieldRecord* f = FirstOfType(d, type);
            // The fallback is returned as given, and only when no field has the type; a field with
            // empty text yields an empty string.
            return f == nullptr ? fallback : py::object(Utf8(f->text));
          },
          py::arg("type"), py::arg("default") = py::none(),
          "The text of the first field of this type, or `default`.")
      .def(
          "get_all",
          [](const PyDocument& d, const std::string& type) {
            py::list texts;
            for (const FieldRecord& f : d.data.fields) {
              if (f.type && *f.type == type) texts.append(Utf8(f.text));
            }
            return texts;
          },
          py::arg("type"), "The texts of every field of this type, in document order.")
      .def("_repr_html_", &DocumentHtml,
           "The document as a notebook shows it: fields, body and notes, every text escaped.")
      .def("__repr__", [](const PyDocument& d) {
        // The sizes come from the C++ vectors, so printing a document makes no Python lists.
        return py::str("<pstf.Document {!r}: {} fields, {} paragraphs, {} notes>")
            .format(d.file, d.data.fields.size(), d.data.body.size(), d.data.notes.size());
      });
  RefuseNewExceptFromState(document, "made by pstf.read or pstf.read_many", &DocumentState,
                           &DocumentFromState);
  // Equal when they say the same, whatever they were read from: the file's name is not compared.
  ComparedByValue(
      document,
      [](const PyDocument& a, const PyDocument& b) { return SameContent(a.data, b.data); },
      [](PyDocument& d) {
        // Walking all records is costly for a large document, so the result is kept; this is why
        // the lambda takes a non-const document. It stays right only while the data does not
        // change.
        if (!d.hash) d.hash = ContentHash(d.data);
        return *d.hash;
      });
}

}  // namespace pstf
