#pragma once
// TROBIX::HeapColumnarData: the rows of a columnar result part (kind 9)
// inside a fetch chunk. It keeps its own 16-aligned copy of the part's
// bytes, a data buffer configured over the copy and one column reader per
// column, all standing on the same chunk row. Values are read in place:
// the pointer and size of a column's current cell, null for NULL; numbers
// keep the server's byte order.
//
// Owned by its fetch chunk; one thread at a time.

#include <cstdint>

#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "UnifiedTable/DataBuffer.hpp"
#include "viz/base/vector.hpp"

namespace Communication {
namespace Protocol {
class Part;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class HeapColumnarData {
 public:
  // `allocator` must outlive the holder.
  explicit HeapColumnarData(viz::allocator& allocator);
  HeapColumnarData(const HeapColumnarData&) = delete;
  HeapColumnarData& operator=(const HeapColumnarData&) = delete;
  ~HeapColumnarData();

  // Takes a columnar part; the data format version is not used. Raises
  // viz::bad_alloc and the data buffer's errors for a malformed image,
  // leaving the holder empty.
  void set(ClientConnectionID cstamp, const Communication::Protocol::Part& part, int dataformatversion,
           bool isServerBigEndian);
  void clearData();
  // Every reader back on row 0.
  void resetColumnIterators();
  // Puts every reader on chunk row `row` (forward by steps, backward by
  // starting over). A cell that cannot be decoded marks the data corrupt
  // and drops the readers: nothing of it is read again.
  void setRowOffset(std::uint64_t row) noexcept;

  bool hasData() const { return dataBuffer.is_valid(); }
  bool isCorrupt() const { return corrupt; }
  ClientConnectionID getClientConnectionId() const { return clientConnectionId; }
  const UnifiedTable::DataBufferHandle& getDataBuffer() const { return dataBuffer; }
  const UnifiedTable::DataBuffer::ColumnReader& getColumn(std::size_t column) const { return columns[column]; }
  std::size_t getColumnCount() const { return columns.size(); }
  std::uint64_t getRowOffset() const { return rowOffset; }
  bool getNeedsConvertEndianess() const { return needsConvertEndianess; }

 private:
  viz::allocator& allocator;
  unsigned char* data;
  UnifiedTable::DataBufferHandle dataBuffer;
  ClientConnectionID clientConnectionId;
  std::uint64_t rowOffset;
  bool needsConvertEndianess;
  bool corrupt;
  viz::vector<UnifiedTable::DataBuffer::ColumnReader> columns;
};

}  // namespace TROBIX
