#include "formats.h"

namespace pstfdump {

std::string_view OutputExtension(Format format) {
  switch (format) {
    case Format::Text: return ".txt";
    case Format::Json: return ".json";
    case Format::Jsonl: return ".jsonl";
    case Format::Events: return ".events.jsonl";
    case Format::Eml: return ".eml";
    case Format::Mbox: return ".mbox";
    case Format::Csv: return ".csv";
  }
  return ".out";
}

}  // namespace pstfdump
