#pragma once
// The data buffer over arbitrary image bytes, for the fuzzer and its CI
// test: configure a buffer (the first byte chooses the byte-order
// conversion), read every cell through the column readers, then through the
// random-access table. A failure must be a raised error; every cell must
// lie inside the image; the table must agree with sequential reading.
// Header-only.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "UnifiedTable/DataBuffer.hpp"
#include "viz/base/exception.hpp"

namespace UnifiedTable {
namespace fuzz {

// False when a cell lies outside the image or the table disagrees.
inline bool exerciseDataBufferImage(const std::uint8_t* input, std::size_t size) {
  if (size == 0) return true;
  const bool convert = (input[0] & 1) != 0;
  ++input;
  --size;
  unsigned char* image = static_cast<unsigned char*>(std::aligned_alloc(16, (size / 16 + 1) * 16));
  if (size != 0) std::memcpy(image, input, size);
  bool sound = true;
  viz::allocator& alloc = viz::allocator::global_allocator();
  try {
    DataBufferHandle buffer;
    new (buffer, alloc, sizeof(DataBuffer)) DataBuffer(alloc);
    buffer->reconfigure(image, size, convert);
    // Images claiming very many rows would only repeat the same steps.
    const std::uint32_t rows = buffer->getRowCount() < 4096 ? buffer->getRowCount() : 4096;
    std::vector<DbPtrSize> cells;
    for (std::uint32_t c = 0; c < buffer->getColumnCount() && c < 64; ++c) {
      DataBuffer::ColumnReader reader = buffer->getColumnBeginIterator(c);
      for (std::uint32_t r = 0; r < rows; ++r, ++reader) {
        const unsigned char* p = reader.getPtr();
        if (p != nullptr && (p < image || p > image + size || reader.getSize() > static_cast<std::size_t>(image + size - p)))
          sound = false;
        cells.push_back(DbPtrSize{p, reader.getSize()});
      }
    }
    if (sound && rows == buffer->getRowCount() && buffer->getColumnCount() <= 64) {
      buffer->setupForRandomReadAccess();
      if (buffer->hasRandomReadAccess()) {
        std::size_t i = 0;
        for (std::uint32_t c = 0; c < buffer->getColumnCount(); ++c) {
          for (std::uint32_t r = 0; r < rows; ++r, ++i) {
            const DbPtrSize p = buffer->getRandom(r, c);
            if (p.ptr != cells[i].ptr || (p.ptr != nullptr && p.size != cells[i].size)) sound = false;
          }
        }
      }
    }
  } catch (viz::exception& e) {
    e.mark_processed();
  }
  std::free(image);
  return sound;
}

}  // namespace fuzz
}  // namespace UnifiedTable
