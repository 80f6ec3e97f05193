#include "render.h"

namespace pstfdump {

std::string Render(const Reading& reading, const RenderContext& context) {
  switch (context.options.format) {
    case Format::Text: return RenderText(reading, context);
    case Format::Json:
    case Format::Jsonl: return RenderJson(reading, context);
    case Format::Events: return RenderEvents(reading, context);
  }
  return {};
}

}  // namespace pstfdump
