// --check: only the notes, one a line in the form editors and build logs link to, and a summary
// line per file. With a converting format, the notes of that conversion follow the filter's.
#include <algorithm>
#include <cstring>
#include <optional>

#include "convert/mail_document.h"
#include "convert/message_writer.h"
#include "convert/table_rows.h"
#include "render.h"
#include "shown.h"

using pstf::convert::MailCollector;
using pstf::convert::MessageWriter;
using pstf::convert::SpooledMail;

namespace pstfdump {

namespace {

// Writes the filter's notes as they come and the summary line in Finish, which needs the totals.
// With a converting format the fields, text and breaks are also gathered in collector_, because
// the conversion's notes are worked out from the whole mail; otherwise collector_ stays empty and
// those events are dropped.
class CheckRenderer final : public Renderer {
 public:
  CheckRenderer(const FileInfo& file, const RenderContext& context, Writer& out)
      : name_(ShownName(file.name)), context_(context), w_(out) {
    if (IsConverting(context.options.format)) collector_.emplace();
  }

  void OnNote(const tq::host::Note& note) override {
    w_.out() += name_ + ":" + std::to_string(note.offset) + ": " + note.message + "\n";
    w_.Gathered();
  }
  void FieldBegin(const tq::host::FieldStart& field) override {
    if (collector_) collector_->FieldBegin(field);
  }
  void Text(std::string_view utf8) override {
    if (collector_) collector_->Text(utf8);
  }
  void FieldEnd(const tq::host::FieldStop& field) override {
    if (collector_) collector_->FieldEnd(field);
  }
  void Break(int64_t offset) override {
    if (collector_) collector_->Break(offset);
  }

  void Finish(const tq::host::DocumentSummary& summary) override {
    // Notes already handed to the writer stay; only the conversion's notes and the summary are
    // left out.
    if (!summary.ok) return;  // the error line says what happened
    uint64_t notes = summary.notes;
    if (collector_) {
      const SpooledMail& mail = collector_->End();
      if (mail.failed()) {
        // Failure() passes this on. No summary follows, as its count would lack the conversion's
        // notes.
        failure_ = "cannot write a temporary file: " + std::string(std::strerror(mail.error()));
        return;
      }
      // Only the notes are taken from the conversion, no converted output. Csv has its own source
      // of notes; the other converting formats share the message writer's.
      conversion_ = context_.options.format == Format::Csv
                        ? TableRowNotes(mail, context_.fields, kNotesShown)
                        : MessageWriter(mail, context_.fields, "\n", kNotesShown).notes();
      for (const ConversionNote& n : conversion_.kept()) {
        w_.out() += name_ + ":" + std::to_string(n.offset) + ": " + ShownName(n.message) + "\n";
      }
      notes += conversion_.count();
    }
    std::string line = name_ + ": ";
    if (notes == 0) {
      line += "no notes";
    } else {
      line += std::to_string(notes) + (notes == 1 ? " note" : " notes");
      // Each source has its own cap: 130 filter notes and 20 from the conversion make 150, of
      // which 100 + 20 are shown, so the line ends "150 notes, 30 not shown".
      const uint64_t shown = std::min<uint64_t>(summary.notes, kNotesShown) +
                             std::min<uint64_t>(conversion_.count(), kNotesShown);
      if (notes > shown) line += ", " + std::to_string(notes - shown) + " not shown";
    }
    w_.out() += line + "\n";
    w_.Flush();
  }

  std::string Failure() const override { return failure_; }
  // Not null even without a conversion: the notes are then simply empty.
  const ConversionNotes* Conversion() const override { return &conversion_; }

 private:
  std::string name_;
  // The context and the writer are held by reference and must outlive the renderer; the name is a
  // copy.
  const RenderContext& context_;
  Writer& w_;
  std::optional<MailCollector> collector_;
  ConversionNotes conversion_{kNotesShown};
  std::string failure_;
};

}  // namespace

std::unique_ptr<Renderer> MakeCheckRenderer(const FileInfo& file, const RenderContext& context,
                                            Writer& out) {
  return std::make_unique<CheckRenderer>(file, context, out);
}

}  // namespace pstfdump
