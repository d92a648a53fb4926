// libFuzzer entry for the itab readers' replies: the input is one reply
// segment (its length field set to the bytes given), put into a packet that
// must pass ReplyPacket::validate as every received reply does, then read by
// both roads into an exact-size area. Byte 0 chooses the road and the area
// size. Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Interfaces/TROBIX/impl/Kuvo/ItabReplyReader.hpp"
#include "api/Communication/Protocol/Packet.hpp"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "itab replies: %s\n", what);
  std::abort();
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
  return 0;
}
