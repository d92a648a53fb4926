// libFuzzer entry for the chunk codecs, the serialized chunk and the
// placement of received chunks. Byte 0 chooses the road, byte 1 the
// destination capacity; the rest is the stream, the chunk area to serialize
// or the received chunk to place. Built only with -DTROBIX_FUZZ=ON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkPlacement.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.hpp"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "chunk codecs: %s\n", what);
  std::abort();
}

// A decoded stream encodes again to a stream that decodes to the same bytes.
template <class Codec>
void decodeHostile(const std::uint8_t* data, std::size_t size, std::size_t capacity) {
  std::vector<unsigned char> out(capacity);
  const std::uint64_t n = Codec::decompress(data, size, out.data(), out.size());
  if (n == Codec::kCorrupt) return;
  if (n > capacity) fail("decoder reports more bytes than its capacity");
  out.resize(n);
  std::vector<unsigned char> again(Codec::bound(n));
  again.resize(Codec::compress(out.data(), n, again.data()));
  std::vector<unsigned char> back(n);
  if (Codec::decompress(again.data(), again.size(), back.data(), back.size()) != n || back != out) {
    fail("re-encoded stream does not decode to the same bytes");
  }
}

void serializeArea(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(TROBIX::BdxChunkHeader_v0_0)) return;
  TROBIX::BdxChunkHeader_v0_0 h;
  std::memcpy(&h, data, sizeof h);
  if (TROBIX::checkChunkHeader(h, size) != nullptr) return;
  std::vector<unsigned char> out(TROBIX::serialized_chunk_size(h));
  if (TROBIX::serializeChunk(data, TROBIX::HeaderCopyOffsets::Compact, out.data()) > out.size()) {
    fail("serialized chunk beyond its bound");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t capacity = std::size_t{data[1]} * 37;
  std::vector<unsigned char> area(capacity);
  switch (data[0] % 5) {
    case 0: decodeHostile<TROBIX::FillCompress>(data + 2, size - 2, capacity); break;
    case 1: decodeHostile<TROBIX::UCS2Compress>(data + 2, size - 2, capacity); break;
    case 2: serializeArea(data + 2, size - 2); break;
    case 3: TROBIX::placeChunkAtAlignedOffsets(data + 2, size - 2, area.data(), area.size()); break;
    default: TROBIX::placeChunkBackToBack(data + 2, size - 2, area.data(), area.size()); break;
  }
  return 0;
}
