#pragma once
// The loopback server's writer of columnar data buffer images: the rows of
// one chunk, column by column, with the header, optional column IDs and
// extra type information, stored or omitted offsets, the storage matrix of
// NULL and SAME cells, the fixed part and the var part. Values are written
// as given (a big-endian image takes them swapped); `bigEndian` writes the
// row count, IDs and offsets big-endian.

#include <cstdint>
#include <vector>

namespace TestServer {

using Bytes = std::vector<unsigned char>;

struct ImageColumn {
  std::uint8_t valueClass;
  std::uint8_t storageClass;  // 0 fixed, 1 external, 2 in place
  std::uint32_t id = 0;
  std::uint8_t extra[3] = {0, 0, 0};  // integer digits, fraction digits, reserved
};

struct ImageCell {
  enum Kind : std::uint8_t { Stored, Null, Same };
  Kind kind = Null;
  Bytes bytes;
};

struct ImageOptions {
  bool storeOffsets = true;
  bool columnIDs = false;
  bool extraTypeInfo = false;  // written only when a column has a non-zero entry
  bool bigEndian = false;
};

// `rows[r][c]` is the cell of row r, column c. Fixed values must have their
// class's size; in-place values at most 255 bytes.
Bytes writeColumnarImage(const std::vector<ImageColumn>& columns, const std::vector<std::vector<ImageCell>>& rows,
                         const ImageOptions& options);

}  // namespace TestServer
