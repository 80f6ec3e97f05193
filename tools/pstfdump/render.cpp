#include "render.h"

namespace pstfdump {

std::unique_ptr<Renderer> MakeRenderer(const FileInfo& file, const RenderContext& context) {
  switch (context.options.format) {
    case Format::Text: return MakeTextRenderer(file, context);
    case Format::Json:
    case Format::Jsonl: return MakeJsonRenderer(file, context);
    case Format::Events: return MakeEventsRenderer(file, context);
  }
  return nullptr;
}

}  // namespace pstfdump
