// The eml, mbox and csv formats: each needs a document whole before it writes, so they gather it
// first and write it at the end.
#include "../render.h"
#include "csv_writer.h"
#include "mail_document.h"
#include "mbox_writer.h"
#include "message_writer.h"
#include "table_rows.h"

namespace pstfdump {

namespace {

class MailRenderer final : public Renderer {
 public:
  MailRenderer(const FileInfo& file, const RenderContext& context)
      : context_(context), name_(file.name), collector_(*context.filter.exports().PSTFInit) {}

  void Call(const tq::host::OutputCall& call) override { collector_.Call(call); }
  void Read(const tq::host::ReadChunk&) override {}

  std::string Finish(const HostReads&) override {
    const MailDocument doc = collector_.Finish();
    std::string out;
    switch (context_.options.format) {
      case Format::Eml: out = WriteMessage(doc, context_.fields, "\r\n").text; break;
      case Format::Mbox: {
        const Message m = WriteMessage(doc, context_.fields, "\n");
        AppendMboxMessage(out, m.envelopeSender, m.envelopeDate, m.text);
        break;
      }
      default:
        if (context_.tableHeaderPerFile) out = TableHeader(context_.fields);
        AppendCsvRow(out, TableRow(name_, doc, context_.fields));
        break;
    }
    return out;
  }

 private:
  const RenderContext& context_;
  std::string name_;
  MailCollector collector_;
};

}  // namespace

std::unique_ptr<Renderer> MakeMailRenderer(const FileInfo& file, const RenderContext& context) {
  return std::make_unique<MailRenderer>(file, context);
}

}  // namespace pstfdump
