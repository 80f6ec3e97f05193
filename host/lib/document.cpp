#include "tq/host/document.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "passed_over.h"
#include "tq/host/instance.h"

namespace tq::host {

const char* NoteKindName(NoteKind kind) {
  switch (kind) {
    case NoteKind::UnknownFieldType: return "unknown-field-type";
    case NoteKind::UnknownTag: return "unknown-tag";
    case NoteKind::StrayFieldEnd: return "stray-field-end";
    case NoteKind::FieldLeftOpen: return "field-left-open";
    case NoteKind::FieldInField: return "field-in-field";
    case NoteKind::InvalidUtf8: return "invalid-utf8";
    case NoteKind::BeyondBmp: return "beyond-bmp";
    case NoteKind::NotAnEntity: return "not-an-entity";
    case NoteKind::ByteOrderMark: return "byte-order-mark";
    case NoteKind::SizeChanged: return "size-changed";
  }
  return "note";
}

namespace {

using detail::PassedOver;
using detail::Shown;

// The type table's name for a pair of codes, read at the time (the table is writable data).
std::string_view TypeName(const PstfInitBlock& init, int32_t leadCode, int32_t markCode) {
  const PstfTypeTable& types = init.types;
  const size_t count = std::min<size_t>(types.entryCount, PSTF_TYPE_TABLE_SLOTS);
  for (size_t i = 0; i < count; ++i) {
    const PstfTypeEntry& row = types.entries[i];
    if (row.leadCode == leadCode && row.markCode == markCode) {
      return {row.name, strnlen(row.name, sizeof row.name)};
    }
  }
  return {};
}

// The five entities as they are spelled, by the character they give.
const char* EntityName(uint16_t ch) {
  switch (ch) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '"': return "&quot;";
  }
  return "";
}

bool WellFormed(const uint8_t* s, size_t n) {
  if (n == 2) return s[0] >= 0xC2 && s[1] >= 0x80 && s[1] <= 0xBF;
  uint8_t lo = 0x80, hi = 0xBF;
  if (s[0] == 0xE0) lo = 0xA0;
  if (s[0] == 0xED) hi = 0x9F;  // U+D800 to U+DFFF are no characters
  return s[1] >= lo && s[1] <= hi && s[2] >= 0x80 && s[2] <= 0xBF;
}

std::string HexBytes(const uint8_t* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    char text[4];
    std::snprintf(text, sizeof text, "%s%02X", i ? " " : "", s[i]);
    out += text;
  }
  return out;
}

std::string CodePoint(uint32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", cp);
  return text;
}

// Writes a code point (at most U+10FFFF) as UTF-8 at `out`; gives the bytes written.
size_t EncodeUtf8(char* out, uint32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// " (TYPE)" for a note, or nothing when the codes have no name.
std::string Named(std::string_view type) {
  return type.empty() ? std::string() : " (" + Shown(type.data(), type.size()) + ")";
}

// Text is handed on in runs of about this many bytes, or at the next event.
constexpr size_t kTextRun = 4096;

class Reader final : public OutputSink, public detail::NoteOut {
 public:
  Reader(const Filter& filter, StreamFile& file, DocumentHandler& handler,
         const DocumentOptions& options)
      : init_(*filter.exports().PSTFInit), file_(file), handler_(handler), options_(options) {
    scan_.textOutput = options.textOutput;
    scan_.tables.init = &init_;
    file_.OnDiscard(&Reader::Discarded, this);
  }
  ~Reader() override { file_.OnDiscard(nullptr, nullptr); }

  void Run(const Filter& filter, DocumentSummary* summary);

  int32_t OnCall(const OutputCall& call) override;
  void Add(int64_t offset, NoteKind kind, std::string message) override;
  bool Wants() const override { return options_.notes && summary_->notes < options_.maxNotes; }
  void CountOnly() override {
    if (options_.notes) ++summary_->notes;
  }

 private:
  static void Discarded(int64_t offset, const uint8_t* bytes, size_t n, void* context);
  // The character routine, installed in place of the host library's when no one asks for the
  // calls themselves: characters are most of the calls, and this one goes straight to the reader
  // that runs on this thread.
  static void CharRoutine(uint16_t ch, uintptr_t, uintptr_t) {
    Reader* self = tRunning;
    ++self->summary_->characters;
    const int64_t end = self->Position();
    // The common case inline: one plain byte right after the last element, no pair pending.
    if (ch < 0x80 && self->high_ == 0 && self->scan_.mode == PassedOver::Text &&
        end == self->scanned_ + 1) {
      const uint8_t* byte = self->file_.Bytes(end - 1, 1);
      if (byte != nullptr && *byte == ch) {
        self->scanned_ = end;
        self->text_[self->textLength_++] = static_cast<char>(ch);
        if (self->textLength_ >= kTextRun) self->FlushRun();
        return;
      }
    }
    self->Character(ch, end);
  }
  // And the one for a client that takes the calls alone, without text or notes (the call trace):
  // each character goes straight to it.
  static void CallOnlyCharRoutine(uint16_t ch, uintptr_t user1, uintptr_t user2) {
    Reader* self = tRunning;
    ++self->summary_->characters;
    OutputCall call;
    call.id = SO_CHAR;
    call.args[0] = ch;
    call.user1 = user1;
    call.user2 = user2;
    self->handler_.Call(call);
  }
  static thread_local Reader* tRunning;
  int64_t Position();
  uint8_t ByteAt(int64_t offset) const {
    const uint8_t* p = file_.Bytes(offset, 1);
    return p != nullptr ? *p : 0;
  }
  // Walks [scanned_, to) as passed over, notes included; `call`: the call at `to` is made from
  // inside a tag.
  void PassTo(int64_t to, bool final, bool call = false);
  // The same when [scanned_, to) could have been passed over, ending outside a tag (or, with
  // `inTag`, anywhere); else false, and nothing is walked.
  bool PassIfClear(int64_t to, bool inTag = false);
  class HeldNotes;
  void Resync(int64_t to) {
    scanned_ = to;
    scan_.mode = PassedOver::Text;
  }
  // A call whose element is not where the walk says: go on from its position.
  void Unplaced(int64_t to) {
    ++summary_->unplaced;
    Resync(to);
  }

  void Character(uint16_t ch, int64_t end);
  // The character into the text, a surrogate pair joined; `start` is its offset, for a note.
  void Decode(uint16_t ch, int64_t start);
  // The calls when no notes are looked for: no positions, no walks.
  int32_t Plain(const OutputCall& call);
  bool TakeCharacter(uint16_t ch, int64_t end, size_t length, int64_t* start);
  void NoteEntity(const uint8_t* e, size_t length, uint16_t ch, bool cut, int64_t at);
  void ParagraphBreak(int64_t end);
  // A break at `at` outside fields ends a paragraph of the body, but for the LF of a CR LF;
  // `lineEnd` is the byte of a line end's break (0 for a tag's), `shownAt` the offset handed on.
  void BodyLineEnd(int64_t at, uint8_t lineEnd, int64_t shownAt);
  // A call made from inside a tag: the tag is its element. Gives the tag's offset.
  int64_t TagElement(int64_t end);
  void BeginField(const OutputCall& call);
  void EndField(int64_t end);
  void EndDocument(int64_t end);

  void Put(uint32_t cp) {
    if (cp < 0x80) {
      text_[textLength_++] = static_cast<char>(cp);
      return;
    }
    textLength_ += EncodeUtf8(text_ + textLength_, cp);
  }
  // A high surrogate that no low one follows: U+FFFD, and a note, since its bytes spell nothing.
  void LoneSurrogate(uint16_t ch, int64_t at) {
    Put(0xFFFD);
    NoteIfShown(at, NoteKind::InvalidUtf8, [&] {
      return "a lone surrogate " + CodePoint(ch) + ", which no character is: shown as U+FFFD";
    });
  }
  // A note whose message is made only when it will be shown.
  template <typename Message>
  void NoteIfShown(int64_t at, NoteKind kind, Message&& message) {
    if (Wants()) {
      Add(at, kind, message());
    } else {
      CountOnly();
    }
  }
  // Hands on the text so far; a high surrogate may still be waiting for its pair.
  void FlushRun() {
    if (textLength_ != 0) {
      handler_.Text({text_, textLength_});
      textLength_ = 0;
    }
  }
  // Ends the run of characters: any other event parts a surrogate pair.
  void FlushText() {
    if (high_ != 0) {
      const uint16_t high = high_;
      high_ = 0;
      LoneSurrogate(high, highOffset_);
    }
    FlushRun();
  }

  const PstfInitBlock& init_;
  StreamFile& file_;
  DocumentHandler& handler_;
  const DocumentOptions& options_;
  std::unique_ptr<Instance> instance_;
  PstfProc* proc_ = nullptr;
  VwStreamTellFn tell_ = nullptr;
  PassedOver scan_;
  int64_t scanned_ = 0;      // bytes before this offset are accounted for
  char text_[kTextRun + 8];  // room for one more character past kTextRun
  size_t textLength_ = 0;
  uint16_t high_ = 0;  // a high surrogate waiting for its pair
  int64_t highOffset_ = 0;
  int32_t leadCode_ = 0;
  int64_t tagOffset_ = 0;  // of the tag whose field marks are being made
  bool open_ = false;
  // Where the last break outside fields came from a CR, or -2: the LF right after it ends no
  // second paragraph of the body, since a CR LF is one line end of the text it came from.
  int64_t bodyCrAt_ = -2;
  uint32_t openNumber_ = 0;
  int64_t openOffset_ = 0;
  std::string_view openType_;  // into PSTFInit
  bool ended_ = false;         // BREAK_END seen in this read
  DocumentSummary* summary_ = nullptr;
};

void Reader::Discarded(int64_t offset, const uint8_t* bytes, size_t n, void* context) {
  // Bytes leave the window only well behind the filter's position: whatever of them is not yet
  // accounted for was passed over.
  auto* self = static_cast<Reader*>(context);
  const int64_t end = offset + static_cast<int64_t>(n);
  if (self->scanned_ >= end) return;
  const int64_t from = std::max(self->scanned_, offset);
  self->scan_.Walk(bytes + (from - offset), from, static_cast<size_t>(end - from), false, self);
  self->scanned_ = end;
}

int64_t Reader::Position() {
  // VwStreamTell records the position in the save data, which the binary interface puts first in
  // the instance; reading it there costs no second call into the filter.
  tell_(nullptr, proc_);
  PstfSaveData data;
  std::memcpy(&data, proc_, sizeof data);
  // Positions are 32-bit; the document layer's are not. The filter moves on by less than 2 GiB
  // between two calls.
  const auto delta =
      static_cast<int32_t>(static_cast<uint32_t>(data.pos) - static_cast<uint32_t>(scanned_));
  return scanned_ + delta;
}

void Reader::PassTo(int64_t to, bool final, bool call) {
  while (scanned_ < to) {
    // Bytes already gone from the window were walked when they left it.
    size_t n = static_cast<size_t>(to - scanned_);
    const uint8_t* p = file_.Bytes(scanned_, n);
    if (p == nullptr) {
      Unplaced(to);
      return;
    }
    scan_.Walk(p, scanned_, n, final, this, call);
    scanned_ = to;
  }
}

// The notes of a walk that may yet be undone, handed on only once it stands.
class Reader::HeldNotes final : public detail::NoteOut {
 public:
  explicit HeldNotes(Reader& reader) : reader_(reader) {}
  void Add(int64_t offset, NoteKind kind, std::string message) override {
    held_.push_back(Note{offset, kind, std::move(message)});
  }
  bool Wants() const override {
    return reader_.options_.notes &&
           reader_.summary_->notes + held_.size() + counted_ < reader_.options_.maxNotes;
  }
  void CountOnly() override { ++counted_; }
  void HandOn() {
    for (Note& n : held_) reader_.Add(n.offset, n.kind, std::move(n.message));
    for (; counted_ > 0; --counted_) reader_.CountOnly();
  }

 private:
  Reader& reader_;
  std::vector<Note> held_;
  uint64_t counted_ = 0;
};

bool Reader::PassIfClear(int64_t to, bool inTag) {
  if (to < scanned_) return false;
  if (to == scanned_) return inTag || scan_.mode == PassedOver::Text;
  const size_t n = static_cast<size_t>(to - scanned_);
  const uint8_t* p = file_.Bytes(scanned_, n);
  if (p == nullptr) return false;
  // One tag, mostly, which cannot fail once it is known to be one.
  if (scan_.PassIfOneTag(p, scanned_, n, this)) {
    scanned_ = to;
    return true;
  }
  // One walk, undone when it does not stand; its notes wait until it is known to.
  PassedOver before;
  before.CopyLive(scan_);
  HeldNotes notes(*this);
  if (!scan_.Walk(p, scanned_, n, false, &notes) || (!inTag && scan_.mode != PassedOver::Text)) {
    scan_.CopyLive(before);
    return false;
  }
  scanned_ = to;
  notes.HandOn();
  return true;
}

void Reader::Add(int64_t offset, NoteKind kind, std::string message) {
  if (!options_.notes) return;
  ++summary_->notes;
  if (summary_->notes > options_.maxNotes) return;
  FlushRun();
  handler_.OnNote(Note{offset, kind, std::move(message)});
}

// Is the element of `length` bytes that ends at `end` the one that gave `ch`? On success the
// bytes before it are walked as passed over, and `start` gives its offset.
bool Reader::TakeCharacter(uint16_t ch, int64_t end, size_t length, int64_t* start) {
  const int64_t from = end - static_cast<int64_t>(length);
  if (from < scanned_) return false;
  const uint8_t* e = file_.Bytes(from, length);
  if (e == nullptr) return false;
  bool matches = false;
  // An entity's letters are taken by count; the end of the input may cut them short, and the
  // character is sent all the same.
  bool cut = false;
  if (length == 1) {
    matches = ch < 0x80 && e[0] == ch;
  } else if (e[0] == '&') {
    const detail::Entity entity = detail::EntityOf(e[1], length > 2 ? e[2] : 0);
    const size_t whole = 1 + static_cast<size_t>(entity.length);
    cut = length < whole && file_.Bytes(end, 1) == nullptr;
    matches = entity.ch == ch && (length == whole || cut);
  } else if (length == 2) {
    matches = e[0] >= 0xC0 && e[0] <= 0xDF && (((e[0] & 0x1Fu) << 6) | (e[1] & 0x3Fu)) == ch;
  } else if (length == 3) {
    matches = e[0] >= 0xE0 && e[0] <= 0xEF &&
              (((e[0] & 0x0Fu) << 12) | ((e[1] & 0x3Fu) << 6) | (e[2] & 0x3Fu)) == ch;
  }
  if (!matches || !PassIfClear(from)) return false;
  *start = from;
  if (e[0] == '&') {
    NoteEntity(e, length, ch, cut, from);
  } else if (length > 1 && !WellFormed(e, length) &&
             !(ch >= 0xD800 && ch <= 0xDFFF && e[0] == 0xED)) {
    // Surrogates (ED A0 80 to ED BF BF) are noted when they pair with nothing, below.
    NoteIfShown(from, NoteKind::InvalidUtf8, [&] {
      return "bytes " + HexBytes(e, length) + " are not UTF-8: read as " + CodePoint(ch);
    });
  }
  scanned_ = end;
  return true;
}

// The entity element `e` of `length` bytes gave `ch`: a note unless it spells the entity.
void Reader::NoteEntity(const uint8_t* e, size_t length, uint16_t ch, bool cut, int64_t at) {
  const char* const spelled = reinterpret_cast<const char*>(e);
  if (cut) {
    NoteIfShown(at, NoteKind::NotAnEntity, [&] {
      return "\"" + Shown(spelled, length) + "\" is cut off by the end of the input: read as " +
             EntityName(ch);
    });
  } else if (length == 2) {
    NoteIfShown(at, NoteKind::NotAnEntity, [&] {
      return "\"&" + Shown(spelled + 1, 1) + "\" is not an entity: the & is dropped";
    });
  } else if (std::memcmp(e, EntityName(ch), length) != 0) {
    // The filter compares only the first letters; the rest may spell something else.
    NoteIfShown(at, NoteKind::NotAnEntity, [&] {
      return "\"" + Shown(spelled, length) + "\" is not an entity: read as " + EntityName(ch);
    });
  }
}

thread_local Reader* Reader::tRunning = nullptr;

void Reader::Character(uint16_t ch, int64_t end) {
  int64_t start = end - 1;
  // The common case first: one plain byte right after the last element.
  if (scan_.mode == PassedOver::Text && end - scanned_ == 1 && ch < 0x80 && ByteAt(end - 1) == ch) {
    scanned_ = end;
  } else {
    bool taken = false;
    for (size_t length = 1; length <= 6 && !taken; ++length) {
      taken = TakeCharacter(ch, end, length, &start);
    }
    if (!taken) Unplaced(end);
  }
  if (ch == 0xFEFF && start == 0) {
    Add(0, NoteKind::ByteOrderMark, "byte-order mark at the start: sent as the character U+FEFF");
  }
  Decode(ch, start);
}

void Reader::Decode(uint16_t ch, int64_t start) {
  // UTF-16 to code points: a high surrogate waits for a low one.
  if (high_ != 0) {
    const uint16_t high = high_;
    high_ = 0;
    if (ch >= 0xDC00 && ch <= 0xDFFF) {
      Put(0x10000 + ((high - 0xD800u) << 10) + (ch - 0xDC00u));
      if (textLength_ >= kTextRun) FlushRun();
      return;
    }
    LoneSurrogate(high, highOffset_);
  }
  if (ch >= 0xD800 && ch <= 0xDBFF) {
    high_ = ch;
    highOffset_ = start;
  } else if (ch >= 0xDC00 && ch <= 0xDFFF) {
    LoneSurrogate(ch, start);
  } else {
    Put(ch);
  }
  if (textLength_ >= kTextRun) FlushRun();
}

int64_t Reader::TagElement(int64_t end) {
  PassTo(end, false, true);
  if (scan_.mode != PassedOver::InTag) {
    Unplaced(end);
    return end;
  }
  // After its call the filter passes over the rest of the tag, to its >.
  scan_.tagActed = true;
  scan_.tag.place = detail::TagWalk::Rest;
  return scan_.tagStart;
}

void Reader::ParagraphBreak(int64_t end) {
  FlushText();
  ++summary_->breaks;
  int64_t at;
  uint8_t lineEnd = 0;  // the byte of a line end's break; 0 for a tag's
  const uint8_t last = end > scanned_ ? ByteAt(end - 1) : 0;
  if ((last == '\n' || last == '\r') && PassIfClear(end - 1)) {
    scanned_ = end;
    at = end - 1;
    lineEnd = last;
  } else {
    at = TagElement(end);
  }
  handler_.Break(at);
  BodyLineEnd(at, lineEnd, at);
}

void Reader::BodyLineEnd(int64_t at, uint8_t lineEnd, int64_t shownAt) {
  if (open_) {
    bodyCrAt_ = -2;
    return;
  }
  const bool secondHalfOfCrLf = lineEnd == '\n' && at == bodyCrAt_ + 1;
  bodyCrAt_ = lineEnd == '\r' ? at : -2;
  if (!secondHalfOfCrLf) handler_.BodyParagraphEnd(shownAt);
}

void Reader::BeginField(const OutputCall& call) {
  FlushText();
  const int32_t markCode = call.args[2] == INT64_MIN ? 0 : static_cast<int32_t>(call.args[2]);
  const auto number = static_cast<uint32_t>(call.args[1]);
  const std::string_view type = TypeName(init_, leadCode_, markCode);
  if (open_) {
    Add(tagOffset_, NoteKind::FieldInField,
        "a field" + Named(type) + " begins while field " + std::to_string(openNumber_) +
            Named(openType_) + " is open: that one ends here");
    handler_.FieldEnd(FieldStop{openNumber_, tagOffset_, false});
  }
  scan_.unknownField = false;
  ++summary_->fields;
  open_ = true;
  openNumber_ = number;
  openOffset_ = tagOffset_;
  openType_ = type;
  handler_.FieldBegin(FieldStart{number, leadCode_, markCode, type, tagOffset_});
}

void Reader::EndField(int64_t end) {
  FlushText();
  ++summary_->fieldEnds;
  const int64_t at = TagElement(end);
  if (open_) {
    open_ = false;
    handler_.FieldEnd(FieldStop{openNumber_, at, true});
  } else if (scan_.unknownField) {
    scan_.unknownField = false;  // the end of the field whose type was not known: noted there
  } else {
    Add(at, NoteKind::StrayFieldEnd, "end_tag with no field open");
  }
}

void Reader::EndDocument(int64_t end) {
  FlushText();
  PassTo(end, true);
  scan_.End(this);
  summary_->bytes = end;
  if (open_) {
    open_ = false;
    Add(openOffset_, NoteKind::FieldLeftOpen,
        "field " + std::to_string(openNumber_) + Named(openType_) +
            " is still open at the end of the document");
    handler_.FieldEnd(FieldStop{openNumber_, end, false});
  }
  handler_.BodyParagraphEnd(end);
}

int32_t Reader::Plain(const OutputCall& call) {
  switch (call.id) {
    case SO_CHAR:
      ++summary_->characters;
      if (options_.text) Decode(static_cast<uint16_t>(call.args[0]), -1);
      return 0;
    case SO_BREAK:
      FlushText();
      // The position is taken at each break all the same, so that it stays the base from which
      // the next 32-bit position is widened.
      scanned_ = Position();
      if (call.args[0] == BREAK_END) {
        ended_ = true;
        summary_->bytes = scanned_;
        if (open_) {
          open_ = false;
          handler_.FieldEnd(FieldStop{openNumber_, -1, false});
        }
        handler_.BodyParagraphEnd(-1);
      } else {
        ++summary_->breaks;
        handler_.Break(-1);
        // No offsets on this path, but the position at the break says which byte it came from.
        const uint8_t last = scanned_ > 0 ? ByteAt(scanned_ - 1) : 0;
        BodyLineEnd(scanned_ - 1, last == '\r' || last == '\n' ? last : 0, -1);
      }
      return options_.chunked ? PSTF_BREAK_STOP : 0;
    case SO_LEADCODE:
      FlushText();
      leadCode_ = static_cast<int32_t>(call.args[0]);
      tagOffset_ = -1;
      return 0;
    case SO_FIELDBEGIN: BeginField(call); return 0;
    case SO_FIELDEND:
      FlushText();
      ++summary_->fieldEnds;
      if (open_) {
        open_ = false;
        handler_.FieldEnd(FieldStop{openNumber_, -1, true});
      }
      return 0;
    default: FlushText(); return 0;
  }
}

int32_t Reader::OnCall(const OutputCall& call) {
  if (options_.detail) {
    FlushText();
    handler_.Call(call);
  }
  if (!options_.notes) return Plain(call);
  switch (call.id) {
    case SO_CHAR:
      ++summary_->characters;
      Character(static_cast<uint16_t>(call.args[0]), Position());
      return 0;
    case SO_BREAK:
      if (call.args[0] == BREAK_END) {
        ended_ = true;
        EndDocument(Position());
      } else {
        ParagraphBreak(Position());
      }
      return options_.chunked ? PSTF_BREAK_STOP : 0;
    case SO_LEADCODE:
      FlushText();
      leadCode_ = static_cast<int32_t>(call.args[0]);
      tagOffset_ = TagElement(Position());
      return 0;
    case SO_FIELDBEGIN: BeginField(call); return 0;
    case SO_FIELDEND: EndField(Position()); return 0;
    case SO_READSTART: {
      FlushText();
      // A read that ended inside a tag (a break answered with a stop) goes on after it, or at
      // the end of the input that cut the tag off.
      const int64_t at = Position();
      if (at == scanned_) return 0;
      if (!PassIfClear(at, true)) Unplaced(at);
      return 0;
    }
    default: return 0;  // section start, stream code, lead mark: no element of their own
  }
}

void Reader::Run(const Filter& filter, DocumentSummary* summary) {
  summary_ = summary;
  instance_ = Instance::Create(filter, this, &summary->error, options_.user1, options_.user2);
  if (!instance_) return;
  proc_ = instance_->proc();
  tell_ = filter.exports().VwStreamTell;
  const int32_t opened = instance_->Open(file_.file());
  if (opened != 0) {
    summary->error = filter.path() + ": VwStreamOpen failed with " + std::to_string(opened);
    return;
  }
  // The layer changes no tag table, and neither can anyone else while it owns the instance.
  scan_.tables.tagTable = instance_->GetData().tagTable;
  if (!options_.textOutput) {
    PstfSaveData data = instance_->GetData();
    data.flags &= static_cast<uint16_t>(~PSTF_FLAG_TEXT_OUTPUT);
    instance_->SetData(data);
  }
  if (!options_.detail && options_.notes) {
    instance_->SetRoutine(SO_CHAR, reinterpret_cast<SoRoutine>(&Reader::CharRoutine));
  } else if (options_.detail && !options_.notes && !options_.text) {
    instance_->SetRoutine(SO_CHAR, reinterpret_cast<SoRoutine>(&Reader::CallOnlyCharRoutine));
  }
  Reader* const outer = tRunning;
  tRunning = this;
  instance_->Section();
  // A bound against a filter that never ends the document.
  constexpr uint64_t kMaxReads = 1ull << 40;
  while (!ended_ && summary->reads < kMaxReads) {
    const int32_t result = instance_->Read();
    if (options_.detail) {
      FlushText();
      handler_.Read(ReadEnd{summary->reads, result, instance_->GetData()});
    }
    ++summary->reads;
  }
  tRunning = outer;
  instance_.reset();
  summary->hostReads = file_.readStats().reads;
  summary->largestRead = file_.readStats().largest;
  if (file_.readError() != 0) {
    summary->error = std::string("read failed: ") + std::strerror(file_.readError());
    return;
  }
  if (file_.size() >= 0) {
    const int64_t now = file_.SizeNow();
    if (now != file_.size() || summary->bytes != file_.size()) {
      summary->sizeChanged =
          "the file's size changed while it was read: " + std::to_string(file_.size()) +
          " bytes at the start, " + std::to_string(now) + " at the end, " +
          std::to_string(summary->bytes) + " read";
      Add(std::min(summary->bytes, file_.size()), NoteKind::SizeChanged, summary->sizeChanged);
    }
  }
  summary->ok = true;
}

}  // namespace

DocumentSummary StreamDocument(const Filter& filter, StreamFile& file, DocumentHandler& handler,
                               const DocumentOptions& options) {
  DocumentSummary summary;
  Reader reader(filter, file, handler, options);
  reader.Run(filter, &summary);
  return summary;
}

}  // namespace tq::host
