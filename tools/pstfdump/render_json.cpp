// The json and jsonl formats: one object per file with its fields, paragraphs, counts and reads.
#include <deque>
#include <nlohmann/json.hpp>

#include "field_types.h"
#include "render.h"
#include "utf.h"

namespace pstfdump {

using Json = nlohmann::ordered_json;

namespace {

Json SaveDataJson(const PstfSaveData& d) {
  return Json{{"pos", d.pos},
              {"tagPos", d.tagPos},
              {"flags", d.flags},
              {"tagTable", d.tagTable},
              {"fieldNo", d.fieldNo}};
}

struct Field {
  uint32_t number;
  int32_t leadCode;
  int32_t markCode;
  std::optional<std::string> type;
  size_t paragraph;  // index of the paragraph the field begins in
  std::string text;
  bool closed = false;
};

// Gathers the document's text three ways at once: by paragraph, by field and by read.
class Gatherer {
 public:
  explicit Gatherer(const PstfInitBlock& init) : init_(init) {}

  void Call(const tq::host::OutputCall& c) {
    if (c.id == SO_CHAR) {
      ++characters_;
      decoder_.Put(static_cast<uint16_t>(c.args[0]), [this](uint32_t cp) { Text(cp); });
      return;
    }
    decoder_.End([this](uint32_t cp) { Text(cp); });
    switch (c.id) {
      case SO_BREAK:
        if (c.args[0] == BREAK_PARA) {
          ++breaks_;
          paragraphs_.push_back(std::move(paragraph_));
          paragraph_.clear();
          if (open_) open_->text.push_back('\n');
          if (chunkText_) chunkText_->push_back('\n');
        }
        break;
      case SO_LEADCODE: leadCode_ = static_cast<int32_t>(c.args[0]); break;
      case SO_FIELDBEGIN: {
        const int32_t markCode = static_cast<int32_t>(c.args[2]);
        fields_.push_back({static_cast<uint32_t>(c.args[1]),
                           leadCode_,
                           markCode,
                           FieldTypeName(init_, leadCode_, markCode),
                           paragraphs_.size(),
                           {}});
        open_ = &fields_.back();
        break;
      }
      case SO_FIELDEND:
        ++fieldEnds_;
        if (open_) open_->closed = true;
        open_ = nullptr;
        break;
      default: break;
    }
  }

  // Text from now on also goes to `text` (null: to no read).
  void StartChunk(std::string* text) {
    decoder_.End([this](uint32_t cp) { Text(cp); });
    chunkText_ = text;
  }

  Json Finish(const std::string& name, int64_t bytes, const HostReads& reads, Json chunks) {
    decoder_.End([this](uint32_t cp) { Text(cp); });
    if (!paragraph_.empty()) paragraphs_.push_back(std::move(paragraph_));
    Json fields = Json::array();
    for (const Field& f : fields_) {
      fields.push_back(Json{{"number", f.number},
                            {"type", f.type ? Json(SanitizeUtf8(*f.type)) : Json(nullptr)},
                            {"leadCode", f.leadCode},
                            {"markCode", f.markCode},
                            {"text", f.text},
                            {"paragraph", f.paragraph},
                            {"closed", f.closed}});
    }
    return Json{{"file", SanitizeUtf8(name)},
                {"bytes", bytes},
                {"fields", std::move(fields)},
                {"paragraphs", paragraphs_},
                {"counts",
                 {{"characters", characters_},
                  {"breaks", breaks_},
                  {"fields", fields_.size()},
                  {"fieldEnds", fieldEnds_},
                  {"reads", chunks.size()}}},
                {"hostFile", {{"reads", reads.calls}, {"largestRead", reads.largest}}},
                {"chunks", std::move(chunks)}};
  }

 private:
  void Text(uint32_t cp) {
    AppendUtf8(paragraph_, cp);
    if (open_) AppendUtf8(open_->text, cp);
    if (chunkText_) AppendUtf8(*chunkText_, cp);
  }

  const PstfInitBlock& init_;
  Utf16Decoder decoder_;
  int32_t leadCode_ = 0;
  std::deque<Field> fields_;  // open_ points into it
  Field* open_ = nullptr;
  std::vector<std::string> paragraphs_;
  std::string paragraph_;
  std::string* chunkText_ = nullptr;
  uint64_t characters_ = 0, breaks_ = 0, fieldEnds_ = 0;
};

std::string Dump(const Json& j, const RenderContext& context) {
  const int indent = context.options.format == Format::Json ? 2 : -1;
  return j.dump(indent, ' ', false, Json::error_handler_t::replace) + "\n";
}

class JsonRenderer final : public Renderer {
 public:
  JsonRenderer(const FileInfo& file, const RenderContext& context)
      : context_(context),
        name_(file.name),
        bytes_(file.bytes),
        gatherer_(*context.filter.exports().PSTFInit) {}

  void Call(const tq::host::OutputCall& call) override {
    // A read's text runs from its SO_READSTART to its return.
    if (call.id == SO_READSTART) {
      chunkText_.clear();
      gatherer_.StartChunk(&chunkText_);
    }
    gatherer_.Call(call);
  }

  void Read(const tq::host::ReadChunk& chunk) override {
    gatherer_.StartChunk(nullptr);
    Json j{{"result", chunk.result}};
    j["saved"] = SaveDataJson(chunk.saved);
    j["text"] = std::move(chunkText_);
    chunkText_.clear();
    chunks_.push_back(std::move(j));
  }

  std::string Finish(const HostReads& reads) override {
    return Dump(gatherer_.Finish(name_, bytes_, reads, std::move(chunks_)), context_);
  }

 private:
  const RenderContext& context_;
  std::string name_;
  int64_t bytes_;
  Gatherer gatherer_;
  std::string chunkText_;
  Json chunks_ = Json::array();
};

}  // namespace

std::unique_ptr<Renderer> MakeJsonRenderer(const FileInfo& file, const RenderContext& context) {
  return std::make_unique<JsonRenderer>(file, context);
}

std::string RenderFailure(const std::string& name, const std::string& reason,
                          const RenderContext& context) {
  if (context.options.format == Format::Text) return {};
  Json j{{"file", SanitizeUtf8(name)}, {"error", SanitizeUtf8(reason)}};
  return j.dump(context.options.format == Format::Json ? 2 : -1, ' ', false,
                Json::error_handler_t::replace) +
         "\n";
}

}  // namespace pstfdump
