#include "dump_file.h"

#include <algorithm>

#include "input.h"
#include "utf.h"

namespace pstfdump {

namespace {

FileResult Failure(const std::string& name, const std::string& reason,
                   const RenderContext& context) {
  FileResult result;
  result.out = RenderFailure(name, reason, context);
  result.error = "pstfdump: " + PrintableLine(name + ": " + reason) + "\n";
  return result;
}

}  // namespace

FileResult DumpFile(const std::string& name, const RenderContext& context) {
  const Input input = Input::Open(name);
  if (input.file() == nullptr) return Failure(name, input.error(), context);

  const std::unique_ptr<Renderer> renderer = MakeRenderer({name, input.size()}, context);
  tq::host::ReadOptions read;
  read.breaks = tq::host::BreakScript::Fixed(context.options.chunked ? PSTF_BREAK_STOP : 0);
  read.textOutput = !context.options.noText;
  read.user1 = kUser1;
  read.user2 = kUser2;
  read.onCall = [&](const tq::host::OutputCall& call) { renderer->Call(call); };
  read.onRead = [&](const tq::host::ReadChunk& chunk) { renderer->Read(chunk); };
  read.keepCalls = false;
  const tq::host::Document doc =
      tq::host::ReadDocument(context.filter, input.file()->file(), std::move(read));
  if (!doc.ok) return Failure(name, doc.error, context);
  if (const std::string failure = input.ReadFailure(); !failure.empty()) {
    return Failure(name, failure, context);
  }

  const tq::host::ReadStats& stats = input.file()->readStats();
  HostReads reads;
  reads.calls = stats.reads;
  reads.largest = stats.largest;
  FileResult result;
  result.bytes = input.size();
  result.out = renderer->Finish(reads);
  return result;
}

}  // namespace pstfdump
