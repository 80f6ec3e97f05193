#include "render.h"

#include "json_out.h"
#include "shown.h"

namespace pstfdump {

std::unique_ptr<Renderer> MakeRenderer(const FileInfo& file, const RenderContext& context,
                                       Writer& out) {
  if (context.options.check) return MakeCheckRenderer(file, context, out);
  switch (context.options.format) {
    case Format::Text: return MakeTextRenderer(file, context, out);
    case Format::Json:
    case Format::Jsonl: return MakeJsonRenderer(file, context, out);
    case Format::Events: return MakeEventsRenderer(file, context, out);
  }
  return nullptr;
}

void RenderFailure(const std::string& name, const std::string& reason, const RenderContext& context,
                   Writer& out) {
  if (context.options.format == Format::Text || context.options.check) return;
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
