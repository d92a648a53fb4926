// libFuzzer entry for the itab readers' and writer's replies: the input is
// one reply segment (its length field set to the bytes given), put into a
// packet that must pass ReplyPacket::validate as every received reply does,
// then read by both reader roads into an exact-size area, twice when the
// first read leaves the result open (the next chunk's reply), and checked
// for the row counts of a chunk the writer sent. Byte 0 chooses the road and
// the area size, and the chunk's line count. Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Interfaces/TROBIX/impl/Kuvo/ItabChunkWriter.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ItabReplyReader.hpp"
#include "api/Communication/Protocol/Packet.hpp"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "itab replies: %s\n", what);
  std::abort();
}

// The writer's check of the row counts answered for a complete chunk of
// `lines` lines: a count it accepts is the expected one, and the counts it
// accepts lie inside their part.
void checkRowCounts(const Communication::Protocol::ReplySegment& reply, std::uint32_t lines) {
  alignas(8) unsigned char chunk[64] = {};
  TROBIX::BdxChunkHeader_v0_0 header{};
  header.row_cnt = lines;
  header.box_complete = true;
  header.string_complete = true;
  header.table_seg_offset = 64;
  header.string_seg_offset = 64;
  header.box_seg_offset = 64;
  std::memcpy(chunk, &header, sizeof header);
  TROBIX::BdxShmDescriptor_v0_0 area{};
  area.shmPtr = chunk;
  area.shmSize = sizeof chunk;
  TROBIX::ItabChunkWriter writer(false);
  if (writer.beginChunk(area) != nullptr) fail("a plain complete chunk refused");
  std::int64_t counted = -1;
  const TROBIX::ItabChunkWriter::RowCounts verdict = writer.checkRowCounts(reply, counted);
  using RowCounts = TROBIX::ItabChunkWriter::RowCounts;
  if (verdict == RowCounts::Matched && counted != writer.expectedRowCounts()) fail("a count accepted that differs");
  if (verdict == RowCounts::Mismatch && counted == writer.expectedRowCounts()) fail("the expected count refused");
  if (verdict == RowCounts::Matched) {
    const Communication::Protocol::Part part = reply.FindPart(Communication::Protocol::PartKind_RowsAffected);
    if (!part.isValid() || static_cast<std::uint64_t>(counted) * 4 > part.getLength()) fail("counts past their part");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + 24 || size > 0xFFFFFF) return 0;
  // Packet header: var-part length and size at 12 and 16, one segment at 20.
  std::vector<unsigned char> packet(32, 0);
  packet.insert(packet.end(), data + 1, data + size);
  const std::uint32_t length = static_cast<std::uint32_t>(size - 1);
  std::memcpy(packet.data() + 32, &length, sizeof length);
  std::memcpy(packet.data() + 12, &length, sizeof length);
  std::memcpy(packet.data() + 16, &length, sizeof length);
  packet[20] = 1;
  Communication::Protocol::ReplyPacket reply(reinterpret_cast<Communication::Protocol::RawPacket*>(packet.data()));
  if (!reply.validate(static_cast<unsigned>(packet.size()))) return 0;
  std::vector<unsigned char> area(std::size_t{data[0]} / 2 * 4);
  TROBIX::BdxShmDescriptor_v0_0 shm{};
  shm.shmPtr = area.empty() ? nullptr : area.data();
  shm.shmSize = area.size();
  TROBIX::ItabReplyReader reader(TROBIX::ProtocolVersionId{0, 0});
  const Communication::Protocol::ReplySegment view = reply.GetFirstSegment();
  const TROBIX_Retcode rc =
      data[0] & 1 ? reader.parseDescriptorResult(view, shm) : reader.parseResult(view, shm);
  if ((rc == TROBIX_NOT_OK) != (reader.refusal()[0] != '\0')) fail("a refusal without its text or a text without it");
  if (rc != TROBIX_NOT_OK && reader.placedBytes() > area.size()) fail("placed beyond the area");
  if (rc != TROBIX_NOT_OK && reader.state() == TROBIX::ItabReplyReader::IN_PROCESS) {
    const TROBIX_Retcode next =
        data[0] & 1 ? reader.parseDescriptorResult(view, shm) : reader.parseResult(view, shm);
    if ((next == TROBIX_NOT_OK) != (reader.refusal()[0] != '\0')) fail("a later refusal without its text");
    if (next != TROBIX_NOT_OK && reader.placedBytes() > area.size()) fail("a later chunk placed beyond the area");
  }
  checkRowCounts(view, data[0] >> 1);
  return 0;
}
