// The output formats: each turns what the filter made of one file into the bytes written for it.
#pragma once

#include <cstdint>
#include <string>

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
  bool severalFiles = false;  // text: each document is preceded by a line naming its file
};

// What the filter asked of the host's file object: shows the read-buffer size it settled on.
struct HostReads {
  uint64_t calls = 0;    // Read calls
  uint32_t largest = 0;  // the most bytes one Read asked for
};

// One file read by the filter.
struct Reading {
  const std::string& name;  // as given on the command line
  int64_t bytes;            // the file's size
  const tq::host::Document& document;
  HostReads reads;
};

std::string RenderText(const Reading& reading, const RenderContext& context);
// One object; pretty for Format::Json, one line for Format::Jsonl.
std::string RenderJson(const Reading& reading, const RenderContext& context);
std::string RenderEvents(const Reading& reading, const RenderContext& context);
// What a file that could not be read adds to standard output: nothing in text, an object with
// "file" and "error" in the JSON formats.
std::string RenderFailure(const std::string& name, const std::string& reason,
                          const RenderContext& context);

// Renders in the format of the options.
std::string Render(const Reading& reading, const RenderContext& context);

}  // namespace pstfdump
