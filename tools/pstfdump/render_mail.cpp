// The eml, mbox, csv and maildir formats: each needs a document whole before it writes, so they
// spool it first and write it at the end, and write nothing for a document whose reading failed.
#include <cstring>

#include "convert/mail_document.h"
#include "convert/message_writer.h"
#include "convert/table_rows.h"
#include "render.h"
#include "shown.h"

namespace pstfdump {

using pstf::convert::MailCollector;
using pstf::convert::MessageWriter;
using pstf::convert::SpooledMail;
using pstf::convert::TableHeader;
using pstf::convert::WriteMboxMessage;
using pstf::convert::WriterSink;
using pstf::convert::WriteTableRow;

namespace {

class MailRenderer final : public Renderer {
 public:
  MailRenderer(const FileInfo& file, const RenderContext& context, Writer& out)
      : context_(context), name_(file.name), out_(out) {}

  void FieldBegin(const tq::host::FieldStart& field) override { collector_.FieldBegin(field); }
  void Text(std::string_view utf8) override { collector_.Text(utf8); }
  void FieldEnd(const tq::host::FieldStop& field) override { collector_.FieldEnd(field); }
  void Break(int64_t offset) override { collector_.Break(offset); }
  void BodyParagraphEnd(int64_t offset) override { collector_.BodyParagraphEnd(offset); }

  void Finish(const tq::host::DocumentSummary& summary) override {
    if (!summary.ok) return;
    // A message or row has no place for a note: the document it would stand for is not the one
    // that was read, so none is written.
    if (!summary.sizeChanged.empty()) {
      failure_ = summary.sizeChanged + " (nothing written for it)";
      return;
    }
    const SpooledMail& mail = collector_.End();
    // A document that did not fit in the temporary file is not written at all: half a message
    // would read as a whole one.
    if (mail.failed()) {
      failure_ = std::string("cannot write a temporary file: ") + std::strerror(mail.error()) +
                 " (nothing written for it)";
      return;
    }
    WriterSink out(out_);
    bool whole = true;
    const auto message = [&](std::string_view lineEnd) {
      MessageWriter writer(mail, context_.fields, lineEnd, kNotesShown);
      notes_ = writer.notes();
      return writer.Write(out);
    };
    switch (context_.options.format) {
      case Format::Eml:
        whole = message(context_.options.emlLineFeeds.value_or(false) ? "\n" : "\r\n");
        break;
      case Format::Maildir: whole = message("\n"); break;
      case Format::Mbox: whole = WriteMboxMessage(out, mail, context_.fields, &notes_); break;
      default:
        if (context_.tableHeaderPerFile) out.Write(TableHeader(context_.fields));
        whole = WriteTableRow(out, ShownName(name_), mail, context_.fields, &notes_,
                              {context_.options.spreadsheetSafe});
        notes_.SortByOffset();
        break;
    }
    if (!whole) failure_ = "cannot read back a temporary file: its output is incomplete";
  }

  std::string Failure() const override { return failure_; }
  const ConversionNotes* Conversion() const override { return &notes_; }

 private:
  const RenderContext& context_;
  std::string name_;
  Writer& out_;
  MailCollector collector_;
  std::string failure_;
  ConversionNotes notes_{kNotesShown};
};

}  // namespace

std::unique_ptr<Renderer> MakeMailRenderer(const FileInfo& file, const RenderContext& context,
                                           Writer& out) {
  return std::make_unique<MailRenderer>(file, context, out);
}

}  // namespace pstfdump
