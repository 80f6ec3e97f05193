/*
 * Collects the events of a streamed document into plain records, and compares and hashes those
 * records. ReadDocumentData hands a Collector to StreamDocument, which calls it back; the
 * Collector appends fields, body paragraphs and notes to the DocumentData, and the summary fills
 * in the rest afterwards.
 */
#include "document_read.h"

#include <functional>

#include "tq/host/document.h"

namespace pstf {

namespace {

class Collector final : public tq::host::DocumentHandler {
 public:
  explicit Collector(DocumentData& doc) : doc_(doc) {}

  void FieldBegin(const tq::host::FieldStart& f) override {
    FieldRecord r;
    r.number = f.number;
    if (!f.type.empty()) r.type = std::string(f.type);
    r.leadCode = f.leadCode;
    r.markCode = f.markCode;
    r.offset = f.offset;
    doc_.fields.push_back(std::move(r));
    // push_back may move the vector's storage, so the pointer is taken afresh after each one.
    // While it is set, text goes to this field and not to the body.
    open_ = &doc_.fields.back();
  }
  void Text(std::string_view utf8) override {
    if (open_ != nullptr) {
      open_->text += utf8;
    } else {
      paragraph_ += utf8;
    }
  }
  void FieldEnd(const tq::host::FieldStop& f) override {
    if (open_ != nullptr) open_->closed = f.byEndTag;
    open_ = nullptr;
  }
  void Break(int64_t) override {
    // A break inside a field becomes a line end in its text; outside one it adds nothing.
    if (open_ != nullptr) open_->text.push_back('\n');
  }
  void BodyParagraphEnd(int64_t) override { EndParagraph(); }
  void OnNote(const tq::host::Note& n) override {
    doc_.notes.push_back({n.offset, tq::host::NoteKindName(n.kind), n.message});
  }
  void EndParagraph() {
    if (!paragraph_.empty()) doc_.body.push_back(std::move(paragraph_));
    // A moved-from string has an unspecified value, so it is cleared before reuse.
    paragraph_.clear();
  }

 private:
  DocumentData& doc_;
  FieldRecord* open_ = nullptr;  // into doc_.fields, whose end is the only place it grows
  std::string paragraph_;
};

// Boost's hash_combine: each value moves the whole.
void Mix(size_t& h, size_t value) { h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

}  // namespace

bool SameContent(const DocumentData& a, const DocumentData& b) {
  return a.bytes == b.bytes && a.counts == b.counts && a.fields == b.fields && a.body == b.body &&
         a.notes == b.notes;
}

size_t ContentHash(const FieldRecord& f) {
  size_t h = std::hash<std::string>()(f.text);
  Mix(h, f.number);
  // A missing type mixes in 0, so the number of steps stays the same.
  Mix(h, f.type ? std::hash<std::string>()(*f.type) : 0);
  Mix(h, static_cast<size_t>(f.leadCode));
  Mix(h, static_cast<size_t>(f.markCode));
  Mix(h, static_cast<size_t>(f.offset));
  Mix(h, f.closed);
  return h;
}

size_t ContentHash(const NoteRecord& n) {
  size_t h = std::hash<std::string>()(n.message);
  Mix(h, std::hash<std::string>()(n.kind));
  Mix(h, static_cast<size_t>(n.offset));
  return h;
}

// Mixes only what SameContent compares, so equal documents hash alike; the error and `ok` stay out
// of both.
size_t ContentHash(const DocumentData& d) {
  size_t h = static_cast<size_t>(d.bytes);
  for (const auto& [name, value] : d.counts) Mix(h, value);
  for (const FieldRecord& f : d.fields) Mix(h, ContentHash(f));
  for (const std::string& p : d.body) Mix(h, std::hash<std::string>()(p));
  for (const NoteRecord& n : d.notes) Mix(h, ContentHash(n));
  return h;
}

DocumentData ReadDocumentData(const tq::host::Filter& filter, tq::host::StreamFile& file) {
  DocumentData doc;
  Collector collector(doc);
  const tq::host::DocumentSummary s = tq::host::StreamDocument(filter, file, collector);
  // Keeps a last paragraph that no end event closed; after a closed one it does nothing.
  collector.EndParagraph();
  doc.ok = s.ok;
  doc.error = s.error;
  doc.bytes = s.bytes;
  doc.counts = {{"characters", s.characters}, {"breaks", s.breaks}, {"fields", s.fields},
                {"fieldEnds", s.fieldEnds},   {"reads", s.reads},   {"notes", s.notes}};
  return doc;
}

}  // namespace pstf
