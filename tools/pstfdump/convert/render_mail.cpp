// The eml, mbox and csv formats: each needs a document whole before it writes, so they gather it
// first and write it at the end, and write nothing for a document whose reading failed.
#include "../render.h"
#include "../shown.h"
#include "csv_writer.h"
#include "mail_document.h"
#include "mbox_writer.h"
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

  void Finish(const tq::host::DocumentSummary& summary) override {
    if (!summary.ok) return;
    const MailDocument doc = collector_.Finish();
    std::string& out = out_.out();
    switch (context_.options.format) {
      case Format::Eml: out += WriteMessage(doc, context_.fields, "\r\n").text; break;
      case Format::Mbox: {
        const Message m = WriteMessage(doc, context_.fields, "\n");
        AppendMboxMessage(out, m.envelopeSender, m.envelopeDate, m.text);
        break;
      }
      default:
        if (context_.tableHeaderPerFile) out += TableHeader(context_.fields);
        AppendCsvRow(out, TableRow(ShownName(name_), doc, context_.fields));
        break;
    }
    out_.Gathered();
  }

 private:
  const RenderContext& context_;
  std::string name_;
  Writer& out_;
  MailCollector collector_;
};

}  // namespace

std::unique_ptr<Renderer> MakeMailRenderer(const FileInfo& file, const RenderContext& context,
                                           Writer& out) {
  return std::make_unique<MailRenderer>(file, context, out);
}

}  // namespace pstfdump
