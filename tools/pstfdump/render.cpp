#include "render.h"

namespace pstfdump {

std::unique_ptr<Renderer> MakeRenderer(const FileInfo& file, const RenderContext& context) {
  switch (context.options.format) {
    case Format::Text: return FilterFields(MakeTextRenderer(file, context), context);
    case Format::Json:
    case Format::Jsonl: return FilterFields(MakeJsonRenderer(file, context), context);
    case Format::Events: return MakeEventsRenderer(file, context);
    case Format::Eml:
    case Format::Mbox:
    case Format::Csv: return MakeMailRenderer(file, context);
  }
  return nullptr;
}

}  // namespace pstfdump
