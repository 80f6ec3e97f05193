// --fields for the formats that render as the document is read: the events of a field that is
// not chosen never reach them, nor the body's text when the body is not chosen.
#include "render.h"

namespace pstfdump {

namespace {

class FieldFilter final : public Renderer {
 public:
  FieldFilter(std::unique_ptr<Renderer> inner, const FieldChoice& choice)
      : inner_(std::move(inner)), choice_(choice) {}

  void Start() override { inner_->Start(); }
  void Finish(const tq::host::DocumentSummary& summary) override { inner_->Finish(summary); }
  std::string Failure() const override { return inner_->Failure(); }

  void FieldBegin(const tq::host::FieldStart& field) override {
    inField_ = true;
    skipping_ = !choice_.ShowsType(field.type);
    if (skipping_) return;
    inner_->FieldBegin(field);
    shownOnLine_ = true;
  }
  void Text(std::string_view utf8) override {
    if (inField_ ? skipping_ : !choice_.ShowsBody()) return;
    inner_->Text(utf8);
    shownOnLine_ = true;
  }
  void FieldEnd(const tq::host::FieldStop& field) override {
    if (!skipping_) inner_->FieldEnd(field);
    inField_ = skipping_ = false;
  }
  // A break inside a field left out is part of its text. Without the body, a break passes only
  // after something shown, so that the fields shown keep their lines and the lines that held
  // only what is left out do not stay behind empty.
  void Break(int64_t offset) override {
    if (skipping_ || (!inField_ && !choice_.ShowsBody() && !shownOnLine_)) return;
    inner_->Break(offset);
    shownOnLine_ = false;
  }
  void BodyParagraphEnd(int64_t offset) override { inner_->BodyParagraphEnd(offset); }
  void OnNote(const tq::host::Note& note) override { inner_->OnNote(note); }
  void Call(const tq::host::OutputCall& call) override { inner_->Call(call); }
  void Read(const tq::host::ReadEnd& read) override { inner_->Read(read); }

 private:
  std::unique_ptr<Renderer> inner_;
  const FieldChoice& choice_;
  bool inField_ = false;
  bool skipping_ = false;
  bool shownOnLine_ = false;  // since the last break passed on
};

}  // namespace

std::unique_ptr<Renderer> FilterFields(std::unique_ptr<Renderer> inner, const FieldChoice& choice) {
  if (choice.everything) return inner;
  return std::make_unique<FieldFilter>(std::move(inner), choice);
}

}  // namespace pstfdump
