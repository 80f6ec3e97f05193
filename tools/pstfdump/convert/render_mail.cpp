// The eml, mbox and csv formats: each needs a document whole before it writes, so they spool it
// first and write it at the end, and write nothing for a document whose reading failed.
#include <cstring>

#include "../render.h"
#include "../shown.h"
#include "mail_document.h"
#include "message_writer.h"
#include "table_rows.h"

namespace pstfdump {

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
    switch (context_.options.format) {
      case Format::Eml: whole = MessageWriter(mail, context_.fields, "\r\n").Write(out); break;
      case Format::Mbox: whole = WriteMboxMessage(out, mail, context_.fields); break;
      default:
        if (context_.tableHeaderPerFile) out.Write(TableHeader(context_.fields));
        whole = WriteTableRow(out, ShownName(name_), mail, context_.fields);
        break;
    }
    if (!whole) failure_ = "cannot read back a temporary file: its output is incomplete";
  }

  std::string Failure() const override { return failure_; }

 private:
  const RenderContext& context_;
  std::string name_;
  Writer& out_;
  MailCollector collector_;
  std::string failure_;
};

}  // namespace

std::unique_ptr<Renderer> MakeMailRenderer(const FileInfo& file, const RenderContext& context,
                                           Writer& out) {
  return std::make_unique<MailRenderer>(file, context, out);
}

}  // namespace pstfdump
