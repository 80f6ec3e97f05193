// --fields for the formats that render call by call: the calls of a field that is not chosen
// never reach them, nor the body's characters when the body is not chosen.
#include "../field_types.h"
#include "../render.h"

namespace pstfdump {

namespace {

class FieldFilter final : public Renderer {
 public:
  FieldFilter(std::unique_ptr<Renderer> inner, const RenderContext& context)
      : inner_(std::move(inner)),
        init_(*context.filter.exports().PSTFInit),
        choice_(context.fields) {}

  void Call(const tq::host::OutputCall& c) override {
    // A field's lead code and lead mark come before its begin, which names the type: they wait
    // for it.
    if (c.id == SO_LEADCODE || c.id == SO_LEADMARK) {
      if (c.id == SO_LEADCODE) leadCode_ = static_cast<int32_t>(c.args[0]);
      held_.push_back(c);
      return;
    }
    if (c.id == SO_FIELDBEGIN) {
      const auto type = FieldTypeName(init_, leadCode_, static_cast<int32_t>(c.args[2]));
      skipping_ = type && !choice_.ShowsType(*type);
      inField_ = true;
      if (!skipping_) Release();
      held_.clear();
      if (!skipping_) inner_->Call(c);
      return;
    }
    Release();
    if (c.id == SO_FIELDEND) {
      const bool skipped = skipping_;
      skipping_ = false;
      inField_ = false;
      if (skipped) return;
    } else if (skipping_ && (c.id == SO_CHAR || (c.id == SO_BREAK && c.args[0] == BREAK_PARA))) {
      return;
    } else if (!inField_ && c.id == SO_CHAR && !choice_.ShowsBody()) {
      return;
    }
    inner_->Call(c);
  }

  void Read(const tq::host::ReadChunk& chunk) override {
    Release();
    inner_->Read(chunk);
  }
  std::string Finish(const HostReads& reads) override {
    Release();
    return inner_->Finish(reads);
  }

 private:
  void Release() {
    for (const tq::host::OutputCall& held : held_) inner_->Call(held);
    held_.clear();
  }

  std::unique_ptr<Renderer> inner_;
  const PstfInitBlock& init_;
  const FieldChoice& choice_;
  std::vector<tq::host::OutputCall> held_;
  int32_t leadCode_ = 0;
  bool skipping_ = false;
  bool inField_ = false;
};

}  // namespace

std::unique_ptr<Renderer> FilterFields(std::unique_ptr<Renderer> inner,
                                       const RenderContext& context) {
  if (context.fields.everything) return inner;
  return std::make_unique<FieldFilter>(std::move(inner), context);
}

}  // namespace pstfdump
