#include "document_read.h"

#include <cstring>

#include "tq/host/session.h"

namespace pstf {

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::optional<std::string> TypeName(const PstfInitBlock& init, int32_t lead, int32_t mark) {
  const PstfTypeTable& types = init.types;
  const size_t count =
      types.entryCount < PSTF_TYPE_TABLE_SLOTS ? types.entryCount : PSTF_TYPE_TABLE_SLOTS;
  for (size_t i = 0; i < count; ++i) {
    const PstfTypeEntry& row = types.entries[i];
    if (row.leadCode == lead && row.markCode == mark) {
      return std::string(row.name, strnlen(row.name, sizeof row.name));
    }
  }
  return std::nullopt;
}

class Builder {
 public:
  explicit Builder(const PstfInitBlock& init) : init_(init) {}

  void Call(const tq::host::OutputCall& c) {
    if (c.id == SO_CHAR) {
      ++characters_;
      Unit(static_cast<uint16_t>(c.args[0]));
      return;
    }
    EndRun();
    switch (c.id) {
      case SO_BREAK:
        if (c.args[0] == BREAK_PARA) {
          ++breaks_;
          doc_.paragraphs.push_back(std::move(paragraph_));
          paragraph_.clear();
          if (open_ >= 0) doc_.fields[static_cast<size_t>(open_)].text.push_back('\n');
        }
        break;
      case SO_LEADCODE: leadCode_ = static_cast<int32_t>(c.args[0]); break;
      case SO_FIELDBEGIN: {
        FieldRecord f;
        f.number = static_cast<uint32_t>(c.args[1]);
        f.leadCode = leadCode_;
        f.markCode = static_cast<int32_t>(c.args[2]);
        f.type = TypeName(init_, f.leadCode, f.markCode);
        f.paragraph = doc_.paragraphs.size();
        doc_.fields.push_back(std::move(f));
        open_ = static_cast<int64_t>(doc_.fields.size() - 1);
        break;
      }
      case SO_FIELDEND:
        ++fieldEnds_;
        if (open_ >= 0) doc_.fields[static_cast<size_t>(open_)].closed = true;
        open_ = -1;
        break;
      default: break;
    }
  }

  DocumentData Finish() {
    EndRun();
    if (!paragraph_.empty()) doc_.paragraphs.push_back(std::move(paragraph_));
    doc_.counts = {{"characters", characters_},
                   {"breaks", breaks_},
                   {"fields", doc_.fields.size()},
                   {"fieldEnds", fieldEnds_}};
    return std::move(doc_);
  }

 private:
  void Unit(uint16_t u) {
    if (high_ != 0) {
      const uint16_t high = high_;
      high_ = 0;
      if (u >= 0xDC00 && u <= 0xDFFF) {
        Text(0x10000 + ((high - 0xD800u) << 10) + (u - 0xDC00u));
        return;
      }
      Text(0xFFFD);
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
    } else {
      Text(u >= 0xDC00 && u <= 0xDFFF ? 0xFFFD : u);
    }
  }
  void EndRun() {
    if (high_ != 0) Text(0xFFFD);
    high_ = 0;
  }
  void Text(uint32_t cp) {
    AppendUtf8(paragraph_, cp);
    if (open_ >= 0) AppendUtf8(doc_.fields[static_cast<size_t>(open_)].text, cp);
  }

  const PstfInitBlock& init_;
  DocumentData doc_;
  std::string paragraph_;
  int64_t open_ = -1;
  int32_t leadCode_ = 0;
  uint16_t high_ = 0;
  uint64_t characters_ = 0, breaks_ = 0, fieldEnds_ = 0;
};

}  // namespace

DocumentData ReadDocumentData(const tq::host::Filter& filter, HostFile* file) {
  Builder builder(*filter.exports().PSTFInit);
  tq::host::ReadOptions options;
  options.keepCalls = false;
  options.onCall = [&](const tq::host::OutputCall& call) { builder.Call(call); };
  tq::host::Document run = tq::host::ReadDocument(filter, file, std::move(options));
  DocumentData doc = builder.Finish();
  if (!run.ok) doc.error = run.error;
  return doc;
}

}  // namespace pstf
