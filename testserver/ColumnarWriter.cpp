/*
 * Builds one columnar image in memory by appending to a single byte vector, front to back: header,
 * optional ID and extra type blocks, offset slots, storage matrix, fixed part, var part. The
 * offsets are known only once the values are written, so their slots are reserved early and filled
 * in last. Positions into the vector are kept as indexes, because appending may move its storage.
 * Options set the flag bits of the first byte and decide which optional blocks appear.
 */
#include "ColumnarWriter.hpp"

#include <algorithm>

#include "UnifiedTable/DataBufferTools.hpp"
#include "UnifiedTable/ValueClass.hpp"
#include "UnifiedTable/impl/DbMetadata.hpp"

namespace TestServer {

namespace {

// Overwrites four bytes that must already exist in `out`, which is why callers resize first. For
// 0x01020304, big-endian stores 01 02 03 04 and little-endian 04 03 02 01.
void put32(Bytes& out, std::size_t at, std::uint32_t v, bool bigEndian) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * (bigEndian ? 3 - i : i)));
}

// Alignment counts from the start of the image, since the size of the whole vector is what gets
// rounded up.
void padTo(Bytes& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

}  // namespace

Bytes writeColumnarImage(const std::vector<ImageColumn>& columns, const std::vector<std::vector<ImageCell>>& rows,
                         const ImageOptions& options) {
  namespace UT = UnifiedTable;
  const std::uint32_t ncols = static_cast<std::uint32_t>(columns.size());
  const std::uint32_t nrows = static_cast<std::uint32_t>(rows.size());
  std::vector<UT::impl::ExtraTypeInfo> extra;
  bool anyExtra = false;
  for (const ImageColumn& c : columns) {
    extra.push_back({c.extra[0], c.extra[1], c.extra[2]});
    anyExtra = anyExtra || !extra.back().isDefault();
  }
  // The block needs both the option and a column with a non-default entry, so asking for it alone
  // does not set flag 0x40.
  const bool withExtra = options.extraTypeInfo && anyExtra;
  Bytes out(8, 0);
  // Bit 0x20 has the opposite sense to the option: it is set when offsets are left out.
  out[0] = static_cast<unsigned char>((options.columnIDs ? 0x80 : 0) | (withExtra ? 0x40 : 0) |
                                      (options.storeOffsets ? 0 : 0x20));
  // The column count takes the low 24 bits, least significant byte first, even in a big-endian
  // image. Only the row count that follows obeys `bigEndian`.
  out[1] = static_cast<unsigned char>(ncols);
  out[2] = static_cast<unsigned char>(ncols >> 8);
  out[3] = static_cast<unsigned char>(ncols >> 16);
  put32(out, 4, nrows, options.bigEndian);
  if (options.columnIDs) {
    for (const ImageColumn& c : columns) {
      out.resize(out.size() + 4);
      put32(out, out.size() - 4, c.id, options.bigEndian);
    }
  }
  if (withExtra) {
    const std::size_t at = out.size();
    // The room is made before encoding, because encode writes through a raw pointer into the
    // vector.
    out.resize(at + UT::impl::ExtraTypeInfo::encodedSize(ncols, static_cast<std::uint32_t>(std::count_if(
                                                                 extra.begin(), extra.end(),
                                                                 [](const UT::impl::ExtraTypeInfo& e) { return !e.isDefault(); }))));
    UT::impl::ExtraTypeInfo::encode(ncols, extra.data(), out.data() + at);
  }
  std::size_t offsetsAt = 0;
  if (options.storeOffsets) {
    padTo(out, 4);
    offsetsAt = out.size();
    out.resize(out.size() + 4 * static_cast<std::size_t>(ncols));
  }
  // Storage matrix.
  const std::uint32_t perColumn = UT::impl::StorageMatrix::calculateNumBytesPerColumn(nrows);
  const std::size_t matrixAt = out.size();
  out.resize(out.size() + static_cast<std::size_t>(perColumn) * ncols, 0);
  for (std::uint32_t c = 0; c < ncols; ++c) {
    unsigned char* col = out.data() + matrixAt + static_cast<std::size_t>(c) * perColumn;
    col[0] = columns[c].valueClass;
    col[1] = columns[c].storageClass;
    for (std::uint32_t r = 0; r < nrows; ++r) {
      const ImageCell::Kind kind = rows[r][c].kind;
      // Two bits per cell. Rows 0 and 1 sit in the upper half of byte 1, above the storage class,
      // and later rows go four to a byte from byte 2. Row 7 lands in byte 2 + 5 / 4 = 3 at shift 2
      // * (5 % 4) = 2.
      const unsigned bits = kind == ImageCell::Null ? 1 : kind == ImageCell::Same ? 2 : 0;
      const std::uint32_t byte = r < 2 ? 1 : 2 + (r - 2) / 4;
      const std::uint32_t shift = r < 2 ? 4 + 2 * r : 2 * ((r - 2) % 4);
      col[byte] = static_cast<unsigned char>(col[byte] | (bits << shift));
    }
  }
  // Fixed part: fixed and in-place columns in column order.
  const std::size_t fixedAt = out.size();
  std::vector<std::uint32_t> offsets(ncols, 0);
  for (std::uint32_t c = 0; c < ncols; ++c) {
    if (columns[c].storageClass == 1) continue;
    // Taken before any padding, so the offset of an aligned column may point at its padding bytes.
    offsets[c] = static_cast<std::uint32_t>(out.size() - fixedAt);
    bool first = true;
    for (std::uint32_t r = 0; r < nrows; ++r) {
      const ImageCell& cell = rows[r][c];
      if (cell.kind != ImageCell::Stored) continue;
      if (columns[c].storageClass == 0) {
        // Only the first stored value is aligned; the rest follow without gaps, which keeps them
        // aligned as long as each has its class's size.
        if (first) padTo(out, UT::getAlignment(static_cast<UT::ValueClass>(columns[c].valueClass)));
      } else {
        out.push_back(static_cast<unsigned char>(cell.bytes.size()));
      }
      first = false;
      out.insert(out.end(), cell.bytes.begin(), cell.bytes.end());
    }
  }
  const std::uint32_t fixedSize = static_cast<std::uint32_t>(out.size() - fixedAt);
  // Var part.
  const std::size_t varAt = out.size();
  for (std::uint32_t c = 0; c < ncols; ++c) {
    if (columns[c].storageClass != 1) continue;
    offsets[c] = static_cast<std::uint32_t>(out.size() - varAt);
    for (std::uint32_t r = 0; r < nrows; ++r) {
      const ImageCell& cell = rows[r][c];
      if (cell.kind != ImageCell::Stored) continue;
      unsigned char prefix[6];
      const std::uint32_t n =
          UT::DataBufferTools::encodeLengthPrefix(static_cast<std::uint32_t>(cell.bytes.size()), prefix);
      out.insert(out.end(), prefix, prefix + n);
      out.insert(out.end(), cell.bytes.begin(), cell.bytes.end());
    }
  }
  if (options.storeOffsets) {
    put32(out, offsetsAt, fixedSize, options.bigEndian);
    // Slot 0 carries the size of the fixed part instead of an offset. Nothing is lost: column 0
    // comes first in whichever part it belongs to, so its offset is 0.
    for (std::uint32_t c = 1; c < ncols; ++c) put32(out, offsetsAt + 4 * c, offsets[c], options.bigEndian);
  }
  return out;
}

}  // namespace TestServer
