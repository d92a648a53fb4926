/*
 * Holds a private copy of a columnar part and walks its columns in step. set copies the bytes,
 * configures a data buffer over the copy and puts one reader per column on row 0; setRowOffset
 * then moves all readers together. The buffer and readers refer to the copy, so they are dropped
 * before it is freed. A failure in set empties the holder, while one during a move marks it
 * corrupt until it is cleared or set again.
 */
#include "Interfaces/TROBIX/impl/resultset/HeapColumnarData.hpp"

#include <cstring>

#include "api/Communication/Protocol/Part.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {

HeapColumnarData::HeapColumnarData(viz::allocator& allocator)
    : allocator(allocator),
      data(nullptr),
      clientConnectionId(0),
      rowOffset(0),
      needsConvertEndianess(false),
      corrupt(false),
      columns(allocator) {}

// The readers point into the buffer and the copy: they go first.
HeapColumnarData::~HeapColumnarData() {
  columns.clear();
  dataBuffer.reset();
  clearData();
}

void HeapColumnarData::clearData() {
  corrupt = false;
  columns.clear();
  dataBuffer.reset();
  if (data != nullptr) allocator.deallocate(data);
  data = nullptr;
}

void HeapColumnarData::set(ClientConnectionID cstamp, const Communication::Protocol::Part& part,
                           int /*dataformatversion*/, bool isServerBigEndian) {
  clearData();
  try {
    // An invalid part counts as empty. It still gets a 16-byte block, so the buffer is configured
    // over a real address and must judge the zero length itself.
    const std::size_t length = part.isValid() ? part.getLength() : 0;
    // The buffer reads in place and needs its image 16-aligned.
    data = static_cast<unsigned char*>(allocator.allocateAligned(length == 0 ? 16 : length, 16));
    if (length != 0) std::memcpy(data, part.getReadData(), length);
    needsConvertEndianess = isServerBigEndian;
    // Configured through a local handle, so hasData turns true only after the image was accepted.
    UnifiedTable::DataBufferHandle fresh;
    new (fresh, allocator, sizeof(UnifiedTable::DataBuffer)) UnifiedTable::DataBuffer(allocator);
    fresh->reconfigure(data, length, isServerBigEndian);
    dataBuffer = fresh;
    rowOffset = 0;
    clientConnectionId = cstamp;
    resetColumnIterators();
  } catch (...) {
    clearData();
    throw;
  }
}

void HeapColumnarData::resetColumnIterators() {
  columns.clear();
  rowOffset = 0;
  if (!dataBuffer.is_valid()) return;
  const std::uint32_t n = dataBuffer->getColumnCount();
  columns.reserve(n);
  for (std::uint32_t c = 0; c < n; ++c) columns.push_back(dataBuffer->getColumnBeginIterator(c));
}

void HeapColumnarData::setRowOffset(std::uint64_t row) noexcept {
  if (corrupt) return;
  try {
    // Readers only step forward. Going from row 5 to row 2 starts over at row 0 and takes two
    // steps.
    if (row < rowOffset) resetColumnIterators();
    if (rowOffset >= row) return;
    for (UnifiedTable::DataBuffer::ColumnReader& reader : columns)
      for (std::uint64_t i = rowOffset; i < row; ++i) ++reader;
    rowOffset = row;
  } catch (viz::exception& e) {
    // Readers never allocate: this is a cell the image cannot hold.
    e.dump();
    columns.clear();
    corrupt = true;
  }
}

}  // namespace TROBIX
