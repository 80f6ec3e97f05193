// The floor: the least work any reader of a document must do, which is to copy its bytes in blocks
// of the buffer's size and make its output calls. The calls are those of a recorded filter run,
// arguments and all, laid out in memory in more than one way; each layout replays them with its
// own loop, and the fastest is the floor a figure is quoted against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "routine_table.h"
#include "tq/host/output.h"

namespace tq::bench {

enum class FloorKind {
  Records,        // one 16-byte record per call, a test of its id for each
  Dense,          // the characters packed, 16 bits each, between the other calls
  DenseReload,    // Dense, the character routine taken from memory for every call
  DenseUnrolled,  // Dense, four calls to a round of the loop
};
inline constexpr FloorKind kFloorKinds[] = {FloorKind::Records, FloorKind::Dense,
                                            FloorKind::DenseReload, FloorKind::DenseUnrolled};
const char* FloorName(FloorKind kind);

// Not a floor: the same number of calls of each routine, every character call with the same
// argument. Its calls differ from the document's, but a floor within a little of it pays for
// little besides the calls themselves.
inline constexpr const char* kCallsOnlyName = "calls_only";

class FloorCalls {
 public:
  explicit FloorCalls(const std::vector<host::OutputCall>& calls);

  // Copies `document` through a buffer of `kb` kilobytes and makes the calls, user1 as given.
  void Run(FloorKind kind, const std::string& document, uint32_t kb, const RoutineTable& r,
           uintptr_t user1) const;
  void RunCallsOnly(const std::string& document, uint32_t kb, const RoutineTable& r,
                    uintptr_t user1) const;

  // One output call other than SO_CHAR, with the count of characters that come before it.
  struct Span {
    uint32_t chars;
    uint16_t id;
    int32_t a0, a1, a2;
  };
  struct Record {
    uint16_t id;
    int32_t a0, a1, a2;
  };

 private:
  std::vector<Record> records_;
  std::vector<uint16_t> chars_;
  std::vector<Span> spans_;
};

}  // namespace tq::bench
