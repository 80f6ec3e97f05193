// The buffered reader against a model. The reader is internal to the filter, so it is driven
// through the exported entry points in the ways that make it get, push back and seek:
//   - VwStreamRead from positions put in with VwSetData (a seek inside the buffer or to the host);
//   - VwStreamSeek after such a VwSetData, and VwStreamTell after a read;
//   - elements that push a byte back (a two-byte character looks at the byte after it; a tag name
//     pushes back its `>`) and a begin_tag, whose attribute reader seeks back to the tag position;
//   - a 1 KB or 2 KB buffer, host Reads that deliver fewer bytes than asked, a host tell that never
//     agrees (every refill seeks), 32-bit positioning only.
// The document is a sequence of elements whose output is known, so the model of a read is trivial:
// the calls of the elements from the starting one up to and including the first break, which
// stops the read, or to the end of the file and BREAK_END.
//   byte 0: bits 0-1 the most bytes per host Read (all, 1, 3, 17); bit 2 the tell is off;
//           bit 3 no 64-bit positioning; bit 4 a 1 KB buffer (else 2 KB)
//   byte 1: how many times the element sequence is repeated (1 to 16)
//   byte 2: how many element bytes follow; then one byte per element, then the operations, two
//           bytes each (what to do, which element).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tq/host/host_file.h"
#include "tq/host/instance.h"
#include "tq/testkit/faulty_file.h"
#include "tq/testkit/standin_switches.h"

namespace {

using namespace tq;

enum class Kind { Char, Break, None, FieldBegin, FieldEnd };

struct Element {
  const char* bytes;
  Kind kind;
  uint16_t ch;  // Kind::Char
};

// Each element's bytes and the output it gives with text output on.
const Element kElements[] = {
    {"a", Kind::Char, 'a'},
    {"Q", Kind::Char, 'Q'},
    {" ", Kind::Char, ' '},
    {">", Kind::Char, '>'},
    {"\n", Kind::Break, 0},
    {"\r", Kind::Break, 0},
    {"\t", Kind::None, 0},
    {"\xC3\xA9", Kind::Char, 0xE9},
    {"\xE2\x82\xAC", Kind::Char, 0x20AC},
    {"\xF0\x9F\x98\x80", Kind::None, 0},
    {"&amp;", Kind::Char, '&'},
    {"&lt;", Kind::Char, '<'},
    {"&quot;", Kind::Char, '"'},
    {"</p>", Kind::Break, 0},
    {"</p >", Kind::Break, 0},
    {"<p>", Kind::None, 0},
    {"<x y=\"v\">", Kind::None, 0},
    {"<begin_tag type=\"MAIL_TO\">", Kind::FieldBegin, 0},
    {"<begin_tag id=\"0123456789abcdef0123456789abcdef\" type=\"MAIL_TO\">", Kind::FieldBegin, 0},
    {"<end_tag>", Kind::FieldEnd, 0},
    {"<end_tag/>", Kind::FieldEnd, 0},
};
constexpr size_t kElementKinds = sizeof kElements / sizeof kElements[0];
constexpr int32_t kMailToCode = 0x1366A;

struct Doc {
  std::string bytes;
  std::vector<const Element*> elements;
  std::vector<int32_t> offsets;  // of each element, and the length at the end
};

host::OutputCall Call(uint16_t id, int64_t a0 = 0, int64_t a1 = 0, int64_t a2 = 0) {
  host::OutputCall c;
  c.id = id;
  c.args[0] = a0;
  c.args[1] = a1;
  c.args[2] = a2;
  return c;
}

struct Expected {
  std::vector<host::OutputCall> calls;
  size_t next;  // the element the following read begins with
  uint32_t fieldNo;
};

// One read from element `i` with `fieldNo`, every break answered with a stop.
Expected Model(const Doc& doc, size_t i, uint32_t fieldNo) {
  Expected e;
  e.calls.push_back(Call(SO_READSTART, 1, 0));
  for (; i < doc.elements.size(); ++i) {
    const Element& el = *doc.elements[i];
    switch (el.kind) {
      case Kind::Char: e.calls.push_back(Call(SO_CHAR, el.ch)); break;
      case Kind::None: break;
      case Kind::FieldBegin:
        e.calls.push_back(Call(SO_LEADCODE, kMailToCode));
        e.calls.push_back(Call(SO_LEADMARK, 1));
        e.calls.push_back(Call(SO_FIELDBEGIN, FIELD_MARK_KIND, fieldNo, kMailToCode));
        break;
      case Kind::FieldEnd: e.calls.push_back(Call(SO_FIELDEND, FIELD_MARK_KIND, fieldNo++)); break;
      case Kind::Break:
        e.calls.push_back(Call(SO_BREAK, BREAK_PARA, 0));
        e.next = i + 1;
        e.fieldNo = fieldNo;
        return e;
    }
  }
  e.calls.push_back(Call(SO_BREAK, BREAK_END, 0));
  e.next = doc.elements.size();
  e.fieldNo = fieldNo;
  return e;
}

const uint32_t kReadLimits[] = {0, 1, 3, 17};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t config = data[0];
  const size_t repeat = 1 + (data[1] & 15);
  const size_t count = data[2];
  if (size < 3 + count) return 0;
  Doc doc;
  for (size_t r = 0; r < repeat; ++r) {
    for (size_t i = 0; i < count; ++i) {
      const Element* el = &kElements[data[3 + i] % kElementKinds];
      doc.offsets.push_back(static_cast<int32_t>(doc.bytes.size()));
      doc.elements.push_back(el);
      doc.bytes += el->bytes;
    }
  }
  doc.offsets.push_back(static_cast<int32_t>(doc.bytes.size()));
  const uint8_t* ops = data + 3 + count;
  const size_t opCount = (size - 3 - count) / 2;

  const testkit::ReadBufferOption option((config & 16) != 0 ? 1 : 2);
  testkit::FaultyFile file(doc.bytes);
  file.faults.readLimit = kReadLimits[config & 3];
  file.faults.tellSkew = (config & 4) != 0 ? 1 : 0;
  file.faults.no64 = (config & 8) != 0;
  host::Recorder recorder;
  recorder.breaks = host::BreakScript::Fixed(1);
  std::string error;
  auto instance = host::Instance::Create(fuzz::FuzzFilter(), &recorder, &error);
  fuzz::Check(instance != nullptr, "an instance can be had");
  fuzz::Check(instance->Open(file.file()) == 0, "VwStreamOpen succeeds");

  size_t at = 0;  // the element the instance's pos names
  uint32_t fieldNo = 0;
  for (size_t n = 0; n < opCount; ++n) {
    const uint8_t what = ops[2 * n] & 3;
    const size_t target = ops[2 * n + 1] % (doc.elements.size() + 1);
    if (what == 3) {
      fuzz::Check(instance->Tell() == 0, "VwStreamTell succeeds");
      fuzz::Check(instance->GetData().pos == doc.offsets[at], "VwStreamTell names the read's end");
      continue;
    }
    if (what != 0) {
      // Go to the start of an element, with a field number of the op's choosing.
      PstfSaveData d = instance->GetData();
      d.pos = doc.offsets[target];
      d.fieldNo = ops[2 * n];
      instance->SetData(d);
      at = target;
      fieldNo = d.fieldNo;
      if (what == 2) fuzz::Check(instance->Seek() == 0, "VwStreamSeek succeeds");
    }
    recorder.calls.clear();
    instance->Read();
    const Expected e = Model(doc, at, fieldNo);
    fuzz::CheckSameCalls(recorder.calls, e.calls, "a read gives the model's calls");
    const PstfSaveData d = instance->GetData();
    fuzz::Check(d.pos == doc.offsets[e.next], "a read ends where the model says");
    fuzz::Check(d.fieldNo == e.fieldNo, "the field number advances as the model says");
    at = e.next;
    fieldNo = e.fieldNo;
  }
  return 0;
}
