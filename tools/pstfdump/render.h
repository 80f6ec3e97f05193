// The output formats: each turns what the filter made of one file into the bytes written for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "convert/field_choice.h"
#include "options.h"
#include "tq/host/filter.h"
#include "tq/host/session.h"

namespace pstfdump {

// The user words the tool gives every instance: distinct in all 64 bits, so that a filter that
// loses or swaps them shows it in the events.
inline constexpr uintptr_t kUser1 = 0x0123456789ABCDEFu;
inline constexpr uintptr_t kUser2 = 0xFEDCBA9876543210u;

struct RenderContext {
  const tq::host::Filter& filter;
  const Options& options;
  bool severalFiles = false;        // text: each document is preceded by a line naming its file
  FieldChoice fields;               // what every format but events shows
  bool tableHeaderPerFile = false;  // csv: each output has its own header row
};

// What the filter asked of the host's file object: shows the read-buffer size it settled on.
struct HostReads {
  uint64_t calls = 0;    // Read calls
  uint32_t largest = 0;  // the most bytes one Read asked for
};

// The file being read.
struct FileInfo {
  const std::string& name;  // as given on the command line
  int64_t bytes;            // its size
};

// Turns what the filter makes of one file into the bytes written for it, call by call as the
// filter makes them, so that no record of the calls is needed.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Call(const tq::host::OutputCall& call) = 0;
  // After each VwStreamRead.
  virtual void Read(const tq::host::ReadChunk& chunk) = 0;
  // The output for the file, once it has been read to its end.
  virtual std::string Finish(const HostReads& reads) = 0;
};

std::unique_ptr<Renderer> MakeTextRenderer(const FileInfo& file, const RenderContext& context);
// One object; pretty for Format::Json, one line for Format::Jsonl.
std::unique_ptr<Renderer> MakeJsonRenderer(const FileInfo& file, const RenderContext& context);
std::unique_ptr<Renderer> MakeEventsRenderer(const FileInfo& file, const RenderContext& context);
// eml, mbox and csv.
std::unique_ptr<Renderer> MakeMailRenderer(const FileInfo& file, const RenderContext& context);
// Passes on to `inner` only the calls of the fields and the body that `fields` shows.
std::unique_ptr<Renderer> FilterFields(std::unique_ptr<Renderer> inner,
                                       const RenderContext& context);

// The renderer for the format of the options.
std::unique_ptr<Renderer> MakeRenderer(const FileInfo& file, const RenderContext& context);

// What a file that could not be read adds to standard output: nothing in text, an object with
// "file" and "error" in the JSON formats.
std::string RenderFailure(const std::string& name, const std::string& reason,
                          const RenderContext& context);

}  // namespace pstfdump
