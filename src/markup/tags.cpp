// Reading a tag: its closing mark, its name, and for a begin_tag the attribute that names the
// field type. Malformed markup is never rejected; the rest of the tag is passed over.
#include "markup/tags.h"

#include "input/reader.h"
#include "interface/output.h"
#include "markup/decode.h"
#include "markup/tables.h"

namespace pstf {

namespace {

constexpr bool IsSpace(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
constexpr bool IsQuote(int c) { return c == '"' || c == '\''; }

// Reads and drops bytes through the next `>`; the end of input is left for the read loop.
void SkipToTagEnd(PstfReader* r) {
  for (;;) {
    const int c = ReaderGet(r);
    if (c == '>') return;
    if (c == END_OF_INPUT) {
      ReaderUnget(r);
      return;
    }
  }
}

// Reads the tag name into `name` (room for MAX_TAG_NAME and a NUL); returns its stored length.
int ReadTagName(PstfReader* r, char* name) {
  int n = 0;
  while (n < MAX_TAG_NAME) {
    const int c = ReaderGet(r);
    if (IsSpace(c) || c == '/') break;
    if (c == '>' || c == END_OF_INPUT) {
      ReaderUnget(r);
      break;
    }
    name[n++] = static_cast<char>(c);
  }
  name[n] = '\0';
  return n;
}

enum class NameEnd { Equals, Full, ListOver };

// An attribute name: white space anywhere in it is dropped; `=` ends it.
NameEnd ReadAttrName(PstfReader* r, char* name) {
  int n = 0;
  NameEnd end = NameEnd::Full;
  while (n < MAX_ATTR_NAME) {
    const int c = ReaderGet(r);
    if (IsSpace(c)) continue;
    if (c == '=') {
      end = NameEnd::Equals;
      break;
    }
    if (c == '/' || c == '>' || c == END_OF_INPUT) {
      ReaderUnget(r);
      end = NameEnd::ListOver;
      break;
    }
    name[n++] = static_cast<char>(c);
  }
  name[n] = '\0';
  return end;
}

// After a value has reached MAX_ATTR_VALUE: drop bytes through the next quote, leaving a `>` or
// the end of input for whoever reads next. Entities are not decoded here.
void PassOverValue(PstfReader* r) {
  for (;;) {
    const int c = ReaderGet(r);
    if (IsQuote(c)) return;
    if (c == '>' || c == END_OF_INPUT) {
      ReaderUnget(r);
      return;
    }
  }
}

// A quoted value, after its opening quote. Returns false when a raw `>` or the end of input cut
// it off, which ends the attribute list.
bool ReadAttrValue(PstfReader* r, char* value) {
  int n = 0;
  for (;;) {
    int c = ReaderGet(r);
    if (IsQuote(c)) break;
    if (c == '>' || c == END_OF_INPUT) {
      ReaderUnget(r);
      return false;
    }
    if (c == '&') c = DecodeEntity(r);  // an entity's character never ends the value
    value[n++] = static_cast<char>(c);
    if (n == MAX_ATTR_VALUE) {
      PassOverValue(r);
      break;
    }
  }
  value[n] = '\0';
  return true;
}

// The attributes of a begin_tag, up to and including the first one named `type`, which decides
// whether a field opens. `name` is the shared name buffer. Returns true when a field opened.
bool ReadBeginTagAttributes(PstfProc* p, char* name) {
  PstfReader* r = p->data.reader;
  ReaderSeek(r, static_cast<uint32_t>(p->data.save.tagPos));
  char value[MAX_ATTR_VALUE + 1];
  for (;;) {
    if (ReadAttrName(r, name) == NameEnd::ListOver) return false;

    const int quote = ReaderGet(r);
    if (!IsQuote(quote)) {
      // Nothing may stand between the `=` and the quote, white space included.
      if (quote == '>' || quote == END_OF_INPUT) ReaderUnget(r);
      return false;
    }
    if (!ReadAttrValue(r, value)) return false;

    // Compared up to the first NUL, like every name.
    if (__builtin_strcmp(name, "type") != 0) continue;
    const PstfTypeEntry* type = FindType(value, __builtin_strlen(value));
    if (type == nullptr) return false;
    // The host gets the address of a copy, which lives only for this call.
    const int32_t markCode = type->markCode;
    EmitLeadCode(p, type->leadCode);
    EmitLeadMark(p);
    EmitFieldBegin(p, p->data.save.fieldNo, &markCode);
    return true;
  }
}

}  // namespace

int32_t HandleTag(PstfProc* p) {
  PstfReader* r = p->data.reader;

  bool closing = true;
  if (ReaderGet(r) != '/') {
    ReaderUnget(r);
    closing = false;
  }

  // Holds the tag name, and later the attribute names of a begin_tag.
  static_assert(MAX_ATTR_NAME >= MAX_TAG_NAME, "one buffer serves both names");
  char name[MAX_ATTR_NAME + 1];
  ReadTagName(r, name);
  // Cut off by a host failure: the name may be incomplete, so the tag is left to be read again.
  if (ReaderElementCut(r)) return 0;

  int32_t kind = 0;
  if (const PstfTagEntry* e = FindTag(p->data.save.tagTable, name, __builtin_strlen(name))) {
    kind = e->kind;
    p->data.tagValue = e->value;
  }
  p->data.save.tagPos = static_cast<int32_t>(ReaderPosition(r));

  uint32_t effective = static_cast<uint32_t>(kind);
  if (kind != 0 && closing) effective |= CLOSING_TAG_FLAG;

  int32_t result = 0;
  bool acted = true;
  if (effective == TAG_KIND_END) {
    // The routine sees the instance already holding the advanced number.
    const uint32_t n = p->data.save.fieldNo;
    p->data.save.fieldNo = n + 1;
    EmitFieldEnd(p, n);
  } else if (effective == (TAG_KIND_P | CLOSING_TAG_FLAG)) {
    result = EmitBreak(p, BREAK_PARA);
  } else if (effective == TAG_KIND_BEGIN) {
    acted = ReadBeginTagAttributes(p, name);
  } else {
    acted = false;
  }
  SkipToTagEnd(r);
  // Cut in its tail: read again when it made no output, passed over next time when it did.
  if (acted)
    ReaderNoteTail(r);
  else
    ReaderElementCut(r);
  return result;
}

void ResumeTagTail(PstfReader* r) {
  if (!ReaderTakeTail(r)) return;
  SkipToTagEnd(r);
  ReaderNoteTail(r);
}

}  // namespace pstf
