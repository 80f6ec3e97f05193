// The text format: the document as it reads, its field marks in place, and the tool's own lines
// (which begin with a backslash and a space, as no text line can) for files, reads and notes.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "render.h"
#include "shown.h"

namespace pstfdump {

namespace {

class TextRenderer final : public Renderer {
 public:
  TextRenderer(const FileInfo& file, const RenderContext& context, Writer& out)
      : name_(file.name), context_(context), w_(out), s_(out.out()) {}

  void Start() override {
    if (context_.severalFiles) ToolLine("file " + ShownName(name_));
  }

  void FieldBegin(const tq::host::FieldStart& f) override {
    if (!f.type.empty()) {
      s_ += '[';
      AppendDocumentText(s_, f.type);
      s_ += ": ";
    } else {
      char codes[64];
      std::snprintf(codes, sizeof codes, "[? leadCode 0x%" PRIX32 " markCode 0x%" PRIX32 ": ",
                    static_cast<uint32_t>(f.leadCode), static_cast<uint32_t>(f.markCode));
      s_ += codes;
    }
    atLineStart_ = false;
  }

  void Text(std::string_view utf8) override {
    AppendDocumentText(s_, utf8);
    atLineStart_ = false;
    w_.Gathered();
  }

  // Only an end_tag closes the bracket: a field that none closed shows as it is, and its note says
  // so.
  void FieldEnd(const tq::host::FieldStop& f) override {
    if (f.byEndTag) {
      s_ += ']';
      atLineStart_ = false;
    }
  }

  void Break(int64_t) override {
    s_ += '\n';
    atLineStart_ = true;
    WriteHeldNotes();
    w_.Gathered();
  }

  // A note is shown after the line it concerns: the one being written, or about to be.
  void OnNote(const tq::host::Note& note) override {
    held_.push_back(std::to_string(note.offset) + ": " + note.message);
  }

  void Read(const tq::host::ReadEnd& read) override {
    if (!context_.options.chunked) return;
    EndLine();
    ToolLine("read " + std::to_string(read.index + 1) + " returned " + std::to_string(read.result) +
             ", saved pos " + std::to_string(read.saved.pos) + " fieldNo " +
             std::to_string(read.saved.fieldNo));
  }

  void Finish(const tq::host::DocumentSummary& summary) override {
    EndLine();
    if (summary.notes > kNotesShown) {
      ToolLine(std::to_string(summary.notes - kNotesShown) + " more notes not shown");
    }
    w_.Flush();
  }

 private:
  void ToolLine(const std::string& text) {
    s_ += "\\ ";
    s_ += text;
    s_ += '\n';
    atLineStart_ = true;
  }

  void WriteHeldNotes() {
    for (const std::string& line : held_) ToolLine(line);
    held_.clear();
  }

  // Ends the last line: one without a line end of its own is ended and said to be so.
  void EndLine() {
    if (!atLineStart_) {
      s_ += '\n';
      atLineStart_ = true;
      ToolLine("no line end");
    }
    WriteHeldNotes();
  }

  const std::string& name_;
  const RenderContext& context_;
  Writer& w_;
  std::string& s_;
  bool atLineStart_ = true;
  std::vector<std::string> held_;  // at most kNotesShown
};

}  // namespace

std::unique_ptr<Renderer> MakeTextRenderer(const FileInfo& file, const RenderContext& context,
                                           Writer& out) {
  return std::make_unique<TextRenderer>(file, context, out);
}

}  // namespace pstfdump
