// The output formats: each turns the events of one document into the bytes written for it, as the
// events come.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/conversion_notes.h"
#include "convert/field_choice.h"
#include "convert/maildir.h"
#include "convert/output_file.h"
#include "convert/writer.h"
#include "options.h"
#include "tq/host/document.h"
#include "tq/host/filter.h"

namespace pstfdump {

using pstf::convert::ConversionNote;
using pstf::convert::ConversionNotes;
using pstf::convert::FieldChoice;
using pstf::convert::Maildir;
using pstf::convert::OutputDirectory;
using pstf::convert::OutputPlan;
using pstf::convert::Writer;

// The user words the tool gives every instance: distinct in all 64 bits, so that a filter that
// loses or swaps them shows it in the events.
inline constexpr uintptr_t kUser1 = 0x0123456789ABCDEFu;
inline constexpr uintptr_t kUser2 = 0xFEDCBA9876543210u;

// Notes shown per file; the rest are counted.
inline constexpr uint32_t kNotesShown = 100;

struct RenderContext {
  const tq::host::Filter& filter;
  const Options& options;
  bool severalFiles = false;            // text: each document is preceded by a line naming its file
  FieldChoice fields;                   // what every format but events and --check shows
  bool tableHeaderPerFile = false;      // csv: each output has its own header row (-o)
  const OutputPlan* outputs = nullptr;  // -o: where each file's output goes
  const Maildir* maildir = nullptr;     // --format maildir: the Maildir -o names
  const OutputDirectory* outputDir = nullptr;  // -o but maildir: the directory outputs go beneath
  // Per file: the directory a walk found it under, or empty.
  const std::vector<std::string>* roots = nullptr;
};

// The file being read.
struct FileInfo {
  const std::string& name;  // as given
  int64_t bytes;            // its size, -1 when not known before it is read (a pipe)
};

class Renderer : public tq::host::DocumentHandler {
 public:
  // Before the document is read.
  virtual void Start() {}
  // After it: `summary.ok` false when a read failed part way (summary.error says why).
  virtual void Finish(const tq::host::DocumentSummary& summary) = 0;
  // After Finish: why the output for the document is not whole, or empty when it is.
  virtual std::string Failure() const { return {}; }
  // After Finish: what a conversion could not carry as the fields write it, or null.
  virtual const ConversionNotes* Conversion() const { return nullptr; }
};

std::unique_ptr<Renderer> MakeTextRenderer(const FileInfo& file, const RenderContext& context,
                                           Writer& out);
// One object; pretty for Format::Json, one line for Format::Jsonl.
std::unique_ptr<Renderer> MakeJsonRenderer(const FileInfo& file, const RenderContext& context,
                                           Writer& out);
std::unique_ptr<Renderer> MakeEventsRenderer(const FileInfo& file, const RenderContext& context,
                                             Writer& out);
// --check: the notes alone, `FILE:OFFSET: message`, and a summary line.
std::unique_ptr<Renderer> MakeCheckRenderer(const FileInfo& file, const RenderContext& context,
                                            Writer& out);

// eml, mbox, csv and maildir: the document gathered, then written whole.
std::unique_ptr<Renderer> MakeMailRenderer(const FileInfo& file, const RenderContext& context,
                                           Writer& out);
// Hands on to `inner` only the fields and the body that `choice` shows.
std::unique_ptr<Renderer> FilterFields(std::unique_ptr<Renderer> inner, const FieldChoice& choice);

// The renderer for the options.
std::unique_ptr<Renderer> MakeRenderer(const FileInfo& file, const RenderContext& context,
                                       Writer& out);

// What a file that could not be read adds to standard output: nothing in text and --check, an
// object with "file" and "error" in the JSON formats.
void RenderFailure(const std::string& name, const std::string& reason, const RenderContext& context,
                   Writer& out);

}  // namespace pstfdump
