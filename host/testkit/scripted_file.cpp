/*
 * Serves bytes from memory through one shared position, asking decide_ before each read, seek and
 * tell; a failed call leaves that position unchanged.
 */
#include "tq/testkit/scripted_file.h"

#include <cstring>

namespace tq::testkit {

ScriptedFile::ScriptedFile(std::string bytes, bool wide, Decide decide)
    : bytes_(std::move(bytes)), wide_(wide), decide_(std::move(decide)) {
  Offer64(wide);
}

int32_t ScriptedFile::Read(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  const FileAnswer a = decide_(FileOp::Read);
  if (a.fail) return -1;
  const int64_t size = static_cast<int64_t>(bytes_.size());
  // A seek past the end is accepted, so position_ can exceed size; a read from there gets 0 bytes.
  const int64_t left = position_ >= size ? 0 : size - position_;
  uint32_t n = left < wanted ? static_cast<uint32_t>(left) : wanted;
  // With 30 bytes left, 100 wanted and a limit of 20, n goes from 30 to 20; zero then overrides
  // both.
  if (a.limit != 0 && a.limit < n) n = a.limit;
  if (a.zero) n = 0;
  if (n != 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  *got = n;
  return 0;
}

int32_t ScriptedFile::SeekTo(FileOp op, int32_t mode, int64_t offset) {
  // decide_ is called first, so even a seek refused for its mode or offset takes one decision from
  // the script.
  if (decide_(op).fail || mode != HOSTFILE_SEEK_SET || offset < 0) return -1;
  position_ = offset;
  return 0;
}

int32_t ScriptedFile::Seek(int32_t mode, uint32_t offset) {
  return SeekTo(FileOp::Seek, mode, offset);
}

int32_t ScriptedFile::Seek64(int32_t mode, int64_t offset) {
  return SeekTo(FileOp::Seek64, mode, offset);
}

int32_t ScriptedFile::Tell(uint32_t* offset) {
  if (decide_(FileOp::Tell).fail) return -1;
  *offset = static_cast<uint32_t>(position_);
  return 0;
}

int32_t ScriptedFile::Tell64(int64_t* offset) {
  if (decide_(FileOp::Tell64).fail) return -1;
  *offset = position_;
  return 0;
}

int32_t ScriptedFile::Info(int32_t item, void* /*unused*/) {
  return wide_ && item == FILE_INFO_64BIT_ITEM ? 0 : 1;
}

}  // namespace tq::testkit
