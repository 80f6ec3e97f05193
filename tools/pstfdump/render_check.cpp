// --check: only the notes, one a line in the form editors and build logs link to, and a summary
// line per file.
#include "render.h"
#include "shown.h"

namespace pstfdump {

namespace {

class CheckRenderer final : public Renderer {
 public:
  CheckRenderer(const FileInfo& file, Writer& out) : name_(ShownName(file.name)), w_(out) {}

  void OnNote(const tq::host::Note& note) override {
    w_.out() += name_ + ":" + std::to_string(note.offset) + ": " + note.message + "\n";
    w_.Gathered();
  }

  void Finish(const tq::host::DocumentSummary& summary) override {
    if (!summary.ok) return;  // the error line says what happened
    std::string line = name_ + ": ";
    if (summary.notes == 0) {
      line += "no notes";
    } else {
      line += std::to_string(summary.notes) + (summary.notes == 1 ? " note" : " notes");
      if (summary.notes > kNotesShown) {
        line += ", " + std::to_string(summary.notes - kNotesShown) + " not shown";
      }
    }
    w_.out() += line + "\n";
    w_.Flush();
  }

 private:
  std::string name_;
  Writer& w_;
};

}  // namespace

std::unique_ptr<Renderer> MakeCheckRenderer(const FileInfo& file, const RenderContext&,
                                            Writer& out) {
  return std::make_unique<CheckRenderer>(file, out);
}

}  // namespace pstfdump
