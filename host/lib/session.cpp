/*
 * Drives one filter instance over a file and collects the output calls it makes. ReadDocument ties
 * a Recorder to a new instance, opens the file, adjusts the flags, starts the section, and then
 * reads until the end break shows up or maxReads runs out. ReadBytes does the same over bytes in
 * memory, while ReadToEnd runs just the read loop on an instance its caller has already set up.
 */
#include "tq/host/session.h"

#include "tq/host/instance.h"

namespace tq::host {

ReadsToEnd ReadToEnd(Instance& instance, const Recorder& recorder, uint32_t maxReads) {
  ReadsToEnd reads;
  while (!reads.ended && reads.results.size() < maxReads) {
    // An index rather than a pointer, since the recorder's calls grow during the read; the end is
    // looked for in this read's calls alone.
    const size_t first = recorder.calls.size();
    reads.results.push_back(instance.Read());
    reads.ended = EndsDocument(std::span(recorder.calls).subspan(first));
  }
  return reads;
}

Document ReadDocument(const Filter& filter, HostFile* file, ReadOptions options) {
  Document doc;
  Recorder recorder;
  recorder.breaks = std::move(options.breaks);
  // Without the calls kept, the read loop below needs only the kind of the last break, and the
  // number of calls made so far.
  size_t callCount = 0;
  int64_t lastBreak = 0;
  recorder.onCall = [&](const OutputCall& call) {
    ++callCount;
    if (call.id == SO_BREAK) lastBreak = call.args[0];
    if (options.onCall) options.onCall(call);
    // Clearing comes last, after call has been used.
    if (!options.keepCalls) recorder.calls.clear();
  };
  // Declared after the recorder and the counters its callback refers to, so that an early return
  // destroys the instance first.
  auto instance = Instance::Create(filter, &recorder, &doc.error, options.user1, options.user2);
  if (!instance) return doc;

  doc.openResult = instance->Open(file);
  if (doc.openResult != 0) {
    doc.error = filter.path() + ": VwStreamOpen failed with " + std::to_string(doc.openResult);
    return doc;
  }
  if (!options.textOutput) {
    PstfSaveData data = instance->GetData();
    data.flags &= static_cast<uint16_t>(~PSTF_FLAG_TEXT_OUTPUT);
    instance->SetData(data);
  }
  instance->Section();
  for (uint32_t n = 0; n < options.maxReads; ++n) {
    const size_t first = callCount;
    // Reset for each read, so a break from an earlier read cannot end the loop.
    lastBreak = 0;
    const int32_t result = instance->Read();
    doc.chunks.push_back({result, instance->GetData(), first});
    if (options.onRead) options.onRead(doc.chunks.back());
    if (options.keepCalls ? EndsDocument(std::span(recorder.calls).subspan(first))
                          : lastBreak == BREAK_END) {
      break;
    }
  }
  // Calls made while the instance is torn down still reach the recorder, whose list is moved out
  // afterwards.
  instance.reset();
  doc.calls = std::move(recorder.calls);
  doc.ok = true;
  return doc;
}

Document ReadBytes(const Filter& filter, const std::string& bytes, ReadOptions options) {
  MemoryFile file(bytes);
  return ReadDocument(filter, file.file(), std::move(options));
}

}  // namespace tq::host
