/*
 * Picks the renderer for a document and writes the object that stands in for a file that could not
 * be read. The check option outranks the format, and text and JSON renderers are wrapped in a
 * filter that passes on only the chosen fields.
 */
#include "render.h"

#include "json_out.h"
#include "shown.h"

namespace pstfdump {

std::unique_ptr<Renderer> MakeRenderer(const FileInfo& file, const RenderContext& context,
                                       Writer& out) {
  if (context.options.check) return MakeCheckRenderer(file, context, out);
  switch (context.options.format) {
    case Format::Text: return FilterFields(MakeTextRenderer(file, context, out), context.fields);
    case Format::Json:
    case Format::Jsonl: return FilterFields(MakeJsonRenderer(file, context, out), context.fields);
    case Format::Events: return MakeEventsRenderer(file, context, out);
    case Format::Eml:
    case Format::Mbox:
    case Format::Csv:
    case Format::Maildir: return MakeMailRenderer(file, context, out);
  }
  // Reached only when the format holds none of the values above, since every case returns.
  return nullptr;
}

void RenderFailure(const std::string& name, const std::string& reason, const RenderContext& context,
                   Writer& out) {
  // The converters write nothing for a file they could not read; nor does -o, whose outputs are
  // files.
  const Format f = context.options.format;
  if (f == Format::Text || IsConverting(f) || context.options.check || context.outputs) {
    return;
  }
  // Indented for json alone; jsonl and events get the object on one line.
  JsonOut j(out.out(), context.options.format == Format::Json);
  j.BeginObject();
  j.Key("file");
  j.String(ShownName(name));
  j.Key("error");
  j.String(ShownName(reason));
  j.EndObject();
  out.out().push_back('\n');
}

}  // namespace pstfdump
