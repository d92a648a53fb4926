#pragma once
// The fuzz exercise of the classic row walker and the fetch chunk: the input
// chooses the column types, the data format, the announced row count, the
// chunk's placement and the row bytes; every row and column is then walked
// and every reachable row made current. The promises checked: a value
// handed out lies wholly inside the part's data, whatever the bytes say;
// and a part the chunk's row count check accepts is no short result: when
// every counted row reads, their values cover the data exactly, while a
// part it refuses holds bytes beyond its counted rows or too few for them;
// and the row starts the check notes for an accepted part put every read
// where walking the rows would.
//
// Input: byte 0 column count (1 to 4, modulo), bytes 1..4 type selectors,
// byte 5 data format, bytes 6-7 announced rows (LE), byte 8 attributes,
// byte 9 signed start row, then the row data. Header-only; used by the
// fuzzer and by the test that runs the seeds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace fuzz {

inline bool exerciseResultRows(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 16, 25, 26, 27, 28, 29, 30, 51, 61, 131, 255};
  if (size < 10) return true;
  const int columns = 1 + data[0] % 4;
  std::uint8_t types[4];
  for (int c = 0; c < 4; ++c) types[c] = kTypes[data[1 + c] % sizeof kTypes];
  const int dataformat = data[5] % 9;
  const std::uint16_t announced = static_cast<std::uint16_t>(data[6] | data[7] << 8);
  const std::int64_t start = static_cast<std::int8_t>(data[9]) == 0 ? 1 : static_cast<std::int8_t>(data[9]);
  const std::size_t length = size - 10;
  // Header and data in a block of exactly their size, so a sanitizer sees
  // any read past the data.
  std::vector<std::uint8_t> part(16 + length);
  part[0] = 5;
  part[1] = data[8];
  part[2] = static_cast<std::uint8_t>(announced);
  part[3] = static_cast<std::uint8_t>(announced >> 8);
  for (int b = 0; b < 4; ++b) {
    part[8 + b] = static_cast<std::uint8_t>(length >> (8 * b));
    part[12 + b] = static_cast<std::uint8_t>(length >> (8 * b));
  }
  for (std::size_t i = 0; i < length; ++i) part[16 + i] = data[10 + i];
  const Communication::Protocol::ResultSetPart view(reinterpret_cast<Communication::Protocol::RawPart*>(part.data()));

  viz::allocator& allocator = viz::allocator::global_allocator();
  HeapResultSetPart heap;
  heap.set(1, view, dataformat, allocator, types, types + columns);
  const unsigned char* begin = heap.getReadData();
  const unsigned char* end = begin + length;
  const std::int32_t rows = heap.getArgumentCount();
  for (std::int32_t r = 0; r <= rows + 1 && r < 4096; ++r) {
    heap.setRowOffset(r);
    for (int c = 0; c <= columns + 1; ++c) {
      const unsigned char* value = heap.getColumnData(c);
      if (value == nullptr) continue;
      if (value < begin || heap.getValueSize() > static_cast<std::size_t>(end - value)) return false;
    }
  }

  // The count check against an independent walk by the reader: accepted
  // and fully readable means the counted rows are all the rows there are.
  if (rows <= 4096) {
    bool readable = true;
    std::size_t covered = 0;
    for (std::int32_t r = 0; r < rows && readable; ++r) {
      heap.setRowOffset(r);
      for (int c = 1; c <= columns && readable; ++c) {
        readable = heap.getColumnData(c) != nullptr;
        if (readable) covered += heap.getValueSize();
      }
    }
    const bool accepted = classicRowsFillData(begin, length, rows, types, types + columns, dataformat);
    if (accepted && readable && covered != length) return false;
    if (!accepted && readable && covered >= length) return false;

    // The row starts the check notes are the walker's own: a copy that
    // jumps to them reads every value where one that walks does, in any
    // order of moves.
    if (rows >= 0) {
      std::vector<std::uint32_t> starts(static_cast<std::size_t>(rows) + 1);
      const ClassicRowsFit fit =
          measureClassicRows(begin, length, rows, types, types + columns, dataformat, starts.data());
      if ((fit != ClassicRowsFit::kRefused) != accepted) return false;
      if (fit == ClassicRowsFit::kFills) {
        if (starts[static_cast<std::size_t>(rows)] != length) return false;
        // And the value starts of the same check: a copy that looks every
        // value up reads it there too.
        std::vector<std::uint32_t> values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) + 1);
        if (measureClassicValues(begin, length, rows, types, types + columns, dataformat, values.data()) != fit)
          return false;
        if (values.back() != length) return false;
        for (int lookup = 0; lookup < 2; ++lookup) {
          HeapResultSetPart jumping;
          jumping.set(1, view, dataformat, allocator, types, types + columns);
          if (lookup == 0) {
            jumping.iterator().setRowStarts(starts.data());
          } else {
            jumping.iterator().setValueStarts(values.data());
          }
          const unsigned char* jbegin = jumping.getReadData();
          for (std::int32_t step = 0; step < 2 * rows + 2; ++step) {
            // Forward through the rows, then backward from the end.
            const std::int32_t r = step <= rows ? step : 2 * rows + 1 - step;
            heap.setRowOffset(r);
            jumping.setRowOffset(r);
            // The last column first, then all from the first.
            for (int k = 0; k <= columns; ++k) {
              const int c = k == 0 ? columns : k;
              const unsigned char* walked = heap.getColumnData(c);
              const unsigned char* jumped = jumping.getColumnData(c);
              if ((walked == nullptr) != (jumped == nullptr)) return false;
              if (walked != nullptr &&
                  (walked - begin != jumped - jbegin || heap.getValueSize() != jumping.getValueSize()))
                return false;
            }
          }
        }
      }
    }
  }

  FetchChunk chunk(allocator, start > 0 ? FetchChunk::TYPE_ABSOLUTE_UP : FetchChunk::TYPE_ABSOLUTE_DOWN, start, view,
                   1, data[8] & 0x40 ? 7 : 0, data[8] & 0x20 ? 300 : -1, nullptr, nullptr, nullptr,
                   TROBIX_Statement::FORWARD_ONLY);
  if (chunk.getSize() < 0) return false;
  for (std::int64_t row = -300; row <= 300; row += 7) {
    if (!chunk.setRow(row)) continue;
    if (chunk.getCurrentOffset() < 0 || chunk.getCurrentOffset() >= chunk.getSize()) return false;
    const unsigned char* value = chunk.getDataPart().getColumnData(1);
    if (value != nullptr && (value < chunk.getDataPart().getReadData() ||
                             value + chunk.getDataPart().getValueSize() > chunk.getDataPart().getReadData() + length))
      return false;
  }
  return true;
}

}  // namespace fuzz
}  // namespace TROBIX
