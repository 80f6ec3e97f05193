// The text format: the document as it reads, with its field marks shown in place.
#include <cinttypes>
#include <cstdio>

#include "field_types.h"
#include "render.h"
#include "utf.h"

namespace pstfdump {

namespace {

class TextWriter {
 public:
  explicit TextWriter(const PstfInitBlock& init) : init_(init) {}

  void Call(const tq::host::OutputCall& c) {
    if (c.id == SO_CHAR) {
      decoder_.Put(static_cast<uint16_t>(c.args[0]), [this](uint32_t cp) { Char(cp); });
      return;
    }
    decoder_.End([this](uint32_t cp) { Char(cp); });
    switch (c.id) {
      case SO_BREAK:
        if (c.args[0] == BREAK_PARA) {
          out_.push_back('\n');
        } else if (c.args[0] != BREAK_END) {
          Append("[break " + std::to_string(c.args[0]) + "]");
        }
        break;
      case SO_LEADCODE: leadCode_ = static_cast<int32_t>(c.args[0]); break;
      case SO_FIELDBEGIN: {
        const int32_t markCode = static_cast<int32_t>(c.args[2]);
        const auto name = FieldTypeName(init_, leadCode_, markCode);
        if (name) {
          Append("[" + SanitizeUtf8(*name) + ": ");
        } else {
          char codes[64];
          std::snprintf(codes, sizeof codes, "[? leadCode 0x%" PRIX32 " markCode 0x%" PRIX32 ": ",
                        static_cast<uint32_t>(leadCode_), static_cast<uint32_t>(markCode));
          Append(codes);
        }
        break;
      }
      case SO_FIELDEND: out_.push_back(']'); break;
      default: break;  // section start, stream code, read start, lead mark: nothing to see
    }
  }

  // A line of the tool's own, which begins with a backslash and a space (text never does).
  void Note(const std::string& text) {
    EndLine();
    Append("\\ " + PrintableLine(text) + "\n");
  }

  // Ends the document: a last line without a line end of its own is ended and said to be so.
  void Finish() {
    decoder_.End([this](uint32_t cp) { Char(cp); });
    EndLine();
  }

  std::string Take() { return std::move(out_); }

 private:
  void Append(const std::string& s) { out_ += s; }

  void EndLine() {
    if (!out_.empty() && out_.back() != '\n') out_ += "\n\\ no line end\n";
  }

  void Char(uint32_t cp) {
    if (cp == '\\' || cp == '[' || cp == ']') {
      out_.push_back('\\');
      out_.push_back(static_cast<char>(cp));
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(cp));
      out_ += escaped;
    } else {
      AppendUtf8(out_, cp);
    }
  }

  const PstfInitBlock& init_;
  Utf16Decoder decoder_;
  int32_t leadCode_ = 0;
  std::string out_;
};

class TextRenderer final : public Renderer {
 public:
  TextRenderer(const FileInfo& file, const RenderContext& context)
      : writer_(*context.filter.exports().PSTFInit), chunked_(context.options.chunked) {
    if (context.severalFiles) writer_.Note("file " + file.name);
  }

  void Call(const tq::host::OutputCall& call) override { writer_.Call(call); }

  void Read(const tq::host::ReadChunk& chunk) override {
    ++reads_;
    if (!chunked_) return;
    writer_.Note("read " + std::to_string(reads_) + " returned " + std::to_string(chunk.result) +
                 ", saved pos " + std::to_string(chunk.saved.pos) + " fieldNo " +
                 std::to_string(chunk.saved.fieldNo));
  }

  std::string Finish(const HostReads&) override {
    writer_.Finish();
    return writer_.Take();
  }

 private:
  TextWriter writer_;
  bool chunked_;
  size_t reads_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> MakeTextRenderer(const FileInfo& file, const RenderContext& context) {
  return std::make_unique<TextRenderer>(file, context);
}

}  // namespace pstfdump
