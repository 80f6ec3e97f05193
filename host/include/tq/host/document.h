// A document as its reader sees it, streamed: the filter's output calls turned into fields, text
// and paragraph breaks as they come, with the byte offset of each, and notes on what the filter
// passed over without a call (a field type it does not know, bytes that gave no character, marks
// that do not pair). Nothing is kept of the calls: the handler gets each event once, and the
// summary holds counters.
//
// Every client that shows a document (pstfdump's formats, its converters, the Python module) reads
// it through StreamDocument, so they all report the same notes at the same offsets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tq/host/filter.h"
#include "tq/host/output.h"
#include "tq/host/stream_file.h"

namespace tq::host {

// What a note is about. The names (NoteKindName) are stable: json and the Python module use them.
enum class NoteKind : uint8_t {
  UnknownFieldType,  // a begin_tag that opened no field; its text reads as text outside fields
  UnknownTag,        // a <...> whose name the markup does not have: dropped with all it holds
  StrayFieldEnd,     // an end_tag with no field open
  FieldLeftOpen,     // a field still open at the end of the document
  FieldInField,      // a field begun while another is open; the open one ends there
  InvalidUtf8,       // bytes that are not UTF-8: dropped, or read as a character they do not spell
  BeyondBmp,         // a four-byte sequence: its character (above U+FFFF) is not sent
  NotAnEntity,       // a & that begins none of the five entities
  ByteOrderMark,     // a byte-order mark at the start, sent as the character U+FEFF
  SizeChanged,       // the file's size changed while it was read
};
const char* NoteKindName(NoteKind kind);  // "unknown-field-type", "stray-field-end", ...

struct Note {
  int64_t offset;  // of the first byte the note is about
  NoteKind kind;
  std::string message;  // one line, UTF-8, no control characters
};

struct FieldStart {
  uint32_t number;  // fieldNo as the filter sent it
  int32_t leadCode;
  int32_t markCode;
  std::string_view type;  // the type table's name for both codes; empty when no row has them
  int64_t offset;         // of the begin_tag's <
};

struct FieldStop {
  uint32_t number;  // the field's own, as FieldBegin gave it
  int64_t offset;   // of the <end_tag>'s <, or of whatever ended the field
  bool byEndTag;    // false: left open at the end, or ended by the begin of another field
};

// Per-read detail, delivered only when DocumentOptions::detail is set.
struct ReadEnd {
  uint64_t index;      // 0 for the first VwStreamRead
  int32_t result;      // what it returned
  PstfSaveData saved;  // the save data right after it
};

class DocumentHandler {
 public:
  virtual ~DocumentHandler() = default;
  virtual void FieldBegin(const FieldStart& /*field*/) {}
  // Characters as UTF-8, in runs: a paired surrogate is one character, any other U+FFFD.
  virtual void Text(std::string_view /*utf8*/) {}
  // Every FieldBegin gets its FieldEnd, also a field that no end_tag closed.
  virtual void FieldEnd(const FieldStop& /*field*/) {}
  // A paragraph break: a line end, or a </p>, at `offset`. Inside a field it is a line end of
  // the field's text.
  virtual void Break(int64_t /*offset*/) {}
  // The body's paragraph ends: the text outside fields since the last one is one paragraph (it
  // may have none). A paragraph of the body ends at a break outside every field, after that
  // break's Break, and the last one at the end of the document, at its length. A break inside a
  // field does not end it, so the text on either side of a field whose text spans lines is one
  // paragraph. Every client that shows the body takes its paragraphs from here.
  virtual void BodyParagraphEnd(int64_t /*offset*/) {}
  // The first DocumentOptions::maxNotes notes; the rest are only counted.
  virtual void OnNote(const Note& /*note*/) {}
  // Only with DocumentOptions::detail: every output call as it is made, and every read's end.
  virtual void Call(const OutputCall& /*call*/) {}
  virtual void Read(const ReadEnd& /*read*/) {}
};

struct DocumentOptions {
  bool chunked = false;    // a break answer of 1 at every break: each VwStreamRead reads one chunk
  bool textOutput = true;  // false: the text output flag cleared after open
  bool detail = false;     // deliver Call and Read
  // false: no notes are looked for and no offsets are known (every offset is -1), which spares a
  // call into the filter for each character; for clients that show the calls alone.
  bool notes = true;
  // false: no Text events (the characters are still counted and, with detail, each call given).
  bool text = true;
  uint32_t maxNotes = 100;
  uintptr_t user1 = 0;
  uintptr_t user2 = 0;
};

struct DocumentSummary {
  bool ok = false;          // false: the instance or the stream could not be had, or a read failed
  std::string error;        // then: the reason, one line
  int64_t bytes = 0;        // the document's length as read (the end position)
  uint64_t characters = 0;  // SO_CHAR calls
  uint64_t breaks = 0;      // paragraph breaks
  uint64_t fields = 0;      // fields opened
  uint64_t fieldEnds = 0;   // SO_FIELDEND calls
  uint64_t reads = 0;       // VwStreamRead calls
  uint64_t notes = 0;       // all notes, those past maxNotes included
  // Calls whose element the document layer could not find in the bytes before their position:
  // their offsets are guesses and the notes near them may be missing. 0 unless the file changed
  // under the filter or the filter reads the markup otherwise than the layer knows.
  uint64_t unplaced = 0;
  uint64_t hostReads = 0;    // the host file's Read calls
  uint32_t largestRead = 0;  // the most bytes one of them asked for: the filter's buffer

  // Not empty when the file's size changed while it was read: the sentence its note gives (a
  // client whose output is a file fails the file, one that shows the document has the note).
  std::string sizeChanged;
};

// Opens an instance of `filter` over `file`, reads the document to BREAK_END and hands every event
// to `handler` as it comes. The read buffer is whatever the host's option says at the time.
DocumentSummary StreamDocument(const Filter& filter, StreamFile& file, DocumentHandler& handler,
                               const DocumentOptions& options = {});

}  // namespace tq::host
