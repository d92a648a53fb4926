/*
 * Picks how the rows of a result set are laid out and turns rows already written in the classic
 * encoding into that layout. chooseLayout decides from the settings and the column types; the
 * caller then passes that same layout and those same types to the other functions, which do not
 * check the choice again. rewriteRows works in two passes: it first decodes the part's rows into
 * values of its own, then builds a columnar image or a run of row-slot records from them and puts
 * that in place of the classic bytes.
 */
#include "ImageLayouts.hpp"

#include <algorithm>
#include <cstring>

#include "RowSlotWriter.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

// One value of a classic row: NULL or its payload bytes.
struct Value {
  // Must be tested before `bytes` is used: a NULL of a type that marks it by a special value, such
  // as DECIMAL or DOUBLE, leaves that marker in `bytes`.
  bool null = true;
  Bytes bytes;
};

bool allBytes(const unsigned char* p, std::size_t n, unsigned char b) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != b) return false;
  return true;
}

// Reads the classic value of `code` at `p` (the server's own encodings).
bool readClassic(int code, const unsigned char*& p, const unsigned char* end, Value& v) {
  // Checks what is left before copying, so a row cut short gives false instead of a read past
  // `end`. It moves the caller's `p` on, which is how the next column is found.
  auto take = [&](std::size_t n) {
    if (static_cast<std::size_t>(end - p) < n) return false;
    v.bytes.assign(p, p + n);
    p += n;
    return true;
  };
  v.null = false;
  switch (code) {
    case P::TypeCode_SMALLINT:
    case P::TypeCode_INT: {
      if (p >= end) return false;
      const unsigned char marker = *p++;
      // A zero marker is the whole value: a NULL INT takes one byte, any other INT five.
      if (marker == 0) {
        v.null = true;
        return true;
      }
      return take(code == P::TypeCode_SMALLINT ? 2 : 4);
    }
    case P::TypeCode_DECIMAL:
      if (!take(16)) return false;
      // A NULL decimal still takes its 16 bytes; the last of them marks it.
      v.null = v.bytes[15] == 0x70;
      return true;
    case P::TypeCode_REAL:
    case P::TypeCode_DOUBLE: {
      const std::size_t n = code == P::TypeCode_REAL ? 4 : 8;
      if (!take(n)) return false;
      v.null = allBytes(v.bytes.data(), n, 0xFF);
      return true;
    }
    case P::TypeCode_LONGDATE: {
      if (!take(8)) return false;
      std::uint64_t stored;
      std::memcpy(&stored, v.bytes.data(), 8);
      v.null = stored == 3155380704000000001ull;
      return true;
    }
    default: {
      if (p >= end) return false;
      const unsigned char first = *p++;
      std::size_t n = first;
      if (first == 255) {
        v.null = true;
        return true;
      }
      // Up to 245 the first byte is the length itself. 246 and 247 announce a length of two or
      // four bytes, lowest first: 246, 0x2C, 0x01 gives 0x2C + 0x100 = 300 bytes to take.
      if (first == 246 || first == 247) {
        const std::size_t width = first == 246 ? 2 : 4;
        if (static_cast<std::size_t>(end - p) < width) return false;
        n = 0;
        for (std::size_t i = 0; i < width; ++i) n |= static_cast<std::size_t>(p[i]) << (8 * i);
        p += width;
      }
      return take(n);
    }
  }
}

// Text and bytes (length-prefixed in a classic row), which no byte order
// turns: of the types written here CHAR, NCHAR, VARCHAR, NVARCHAR and VARBINARY.
bool isVariable(int code) {
  // A code without facts counts as not variable, so rewriteRows would reverse its bytes for a
  // big-endian image.
  const P::DataTypeCodeFacts* facts = P::findTypeCodeFacts(code);
  return facts != nullptr && P::isLengthPrefixedInRows(facts->code);
}

// The columnar column of a type: value class and storage class (variable
// columns in place when `shortValues`); false for a type not written.
bool columnarColumnOf(const ColumnType& t, bool shortValues, ImageColumn& c) {
  switch (t.code) {
    case P::TypeCode_SMALLINT:
      c = {82, 2};  // raw bytes in place: no 2-byte class exists
      return true;
    case P::TypeCode_INT:
      c = {73, 0};
      return true;
    case P::TypeCode_DECIMAL:
      c = {242, 0};
      // The column carries its precision and scale; a fraction of 32767, which rewriteRows treats
      // as no fixed scale, is written as 0.
      c.extra[0] = static_cast<std::uint8_t>(t.length);
      c.extra[1] = static_cast<std::uint8_t>(t.fraction == 32767 ? 0 : t.fraction);
      return true;
    case P::TypeCode_REAL:
      c = {70, 0};
      return true;
    case P::TypeCode_DOUBLE:
      c = {100, 0};
      return true;
    case P::TypeCode_LONGDATE:
      c = {64, 0};
      return true;
    case P::TypeCode_NCHAR:
    case P::TypeCode_NVARCHAR:
      // The national types keep storage class 1 even when `shortValues` is true, unlike the types
      // below.
      c = {86, 1};
      return true;
    case P::TypeCode_CHAR:
    case P::TypeCode_VARCHAR1:
      c = {83, static_cast<std::uint8_t>(shortValues ? 2 : 1)};
      return true;
    case P::TypeCode_VARBINARY:
      c = {82, static_cast<std::uint8_t>(shortValues ? 2 : 1)};
      return true;
    default:
      return false;
  }
}

// A decimal128 as the digit array of DECIMAL(precision, scale): a sign
// byte and the coefficient scaled to `scale`, little-endian.
Bytes digitArray(const Bytes& d128, int scale, std::size_t size) {
  // The second word holds the sign in its top bit, then 14 bits of exponent biased by 6176, then
  // the upper 49 bits of the coefficient; the first word is the lower 64.
  std::uint64_t w[2];
  std::memcpy(w, d128.data(), 16);
  const bool negative = (w[1] >> 63) != 0;
  const int exponent = static_cast<int>((w[1] >> 49) & 0x3FFF) - 6176;
  unsigned __int128 coefficient = (static_cast<unsigned __int128>(w[1] & ((1ull << 49) - 1)) << 64) | w[0];
  // Moves the coefficient to the column's scale. 1.5 stored as 15 with exponent -1 at scale 2 is
  // multiplied once, to 150. 1.239 stored as 1239 with exponent -3 is divided once, to 123:
  // surplus digits are cut, not rounded.
  for (int e = exponent + scale; e > 0; --e) coefficient *= 10;
  for (int e = exponent + scale; e < 0; ++e) coefficient /= 10;
  Bytes out(size, 0);
  // Tested after the scaling, so a negative value that was cut down to zero carries no sign.
  out[0] = negative && coefficient != 0 ? 0x80 : 0;
  for (std::size_t i = 1; i < size; ++i) out[i] = static_cast<unsigned char>(coefficient >> (8 * (i - 1)));
  return out;
}

// True for an empty list, which chooseLayout turns away beforehand.
bool inSet(const P::DataTypeCodeSet& set, const std::vector<ColumnType>& types) {
  for (const ColumnType& t : types)
    if (!set.contains(t.code)) return false;
  return true;
}

std::vector<SlotColumn> slotColumnsOf(const std::vector<ColumnType>& types) {
  std::vector<SlotColumn> columns;
  for (const ColumnType& t : types) columns.push_back({t.code, t.length, t.fraction});
  return columns;
}

}  // namespace

// A layout must carry every column, so a single unsuitable type rules it out for the whole result
// set. When both fit, `preferRowSlot` decides; when neither does, the rows stay classic.
RowLayout chooseLayout(const LayoutSettings& settings, const std::vector<ColumnType>& types) {
  if (types.empty()) return RowLayout::Classic;
  bool columnar = settings.columnar && inSet(settings.columnarTypes, types);
  ImageColumn c;
  // Only the yes or no matters here. The storage class depends on the values' lengths, which
  // rewriteRows learns later, so `c` is thrown away.
  for (const ColumnType& t : types) columnar = columnar && columnarColumnOf(t, false, c);
  bool rowSlot = settings.rowSlot && inSet(settings.rowSlotTypes, types);
  for (const SlotColumn& s : slotColumnsOf(types)) rowSlot = rowSlot && rowSlotCarries(s);
  if (rowSlot && (settings.preferRowSlot || !columnar)) return RowLayout::RowSlot;
  return columnar ? RowLayout::Columnar : RowLayout::Classic;
}

// Callers get one entry per column whatever the layout; outside row slots the entries are zero.
std::vector<std::uint16_t> fieldOffsetsOf(RowLayout layout, const std::vector<ColumnType>& types) {
  if (layout != RowLayout::RowSlot) return std::vector<std::uint16_t>(types.size(), 0);
  return rowSlotFieldOffsets(slotColumnsOf(types));
}

// An upper estimate, not the exact size. 1000 classic bytes in 10 rows of 3 columns give 1000 + 10
// * 44 + 192 + 256 = 1888.
std::size_t layoutBytesBound(RowLayout layout, std::size_t classic, std::size_t rows, std::size_t columns) {
  if (layout == RowLayout::Classic) return classic;
  // Record heads and slots, or metadata, matrix and alignment.
  return classic + rows * (32 + 4 * columns) + 64 * columns + 256;
}

// False when a row cannot be decoded, a record cannot be written or the part does not take the new
// data. In the first two cases the part still holds its classic rows, as it is changed only at the
// very end. Classic layout and an empty part return true untouched, even with `malformed` set.
bool rewriteRows(P::ResultSetPart& part, RowLayout layout, const std::vector<ColumnType>& types,
                 const ImageOptions& image, bool malformed) {
  if (layout == RowLayout::Classic) return true;
  const int count = part.getArgumentCount();
  if (count == 0) return true;
  const unsigned char* p = part.getReadData();
  const unsigned char* end = p + part.getLength();
  std::vector<std::vector<Value>> rows(static_cast<std::size_t>(count), std::vector<Value>(types.size()));
  // One answer for the whole part, which is why all rows are decoded before a column is described:
  // a single value of 300 bytes puts the CHAR, VARCHAR and VARBINARY columns all into storage
  // class 1.
  bool shortValues = true;
  for (auto& row : rows) {
    for (std::size_t c = 0; c < types.size(); ++c) {
      if (!readClassic(types[c].code, p, end, row[c])) return false;
      if (row[c].bytes.size() > 255) shortValues = false;
    }
  }
  Bytes data;
  if (layout == RowLayout::Columnar) {
    std::vector<ImageColumn> columns(types.size());
    for (std::size_t c = 0; c < types.size(); ++c) {
      columnarColumnOf(types[c], shortValues, columns[c]);
      columns[c].id = static_cast<std::uint32_t>(c + 1);
    }
    std::vector<std::vector<ImageCell>> cells(rows.size(), std::vector<ImageCell>(types.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < types.size(); ++c) {
        const Value& v = rows[r][c];
        ImageCell& cell = cells[r][c];
        if (v.null) continue;
        cell.bytes = v.bytes;
        // Numbers go out in the announced byte order.
        if (image.bigEndian && !isVariable(types[c].code)) std::reverse(cell.bytes.begin(), cell.bytes.end());
        // Compares the decoded values, not the cells, whose bytes may be reversed by now. A column
        // 7, 7, NULL, 7 becomes Stored, Same, Null, Stored: a NULL ends the run, so the last 7 is
        // stored again.
        const bool same = r > 0 && cells[r - 1][c].kind != ImageCell::Null && rows[r - 1][c].bytes == v.bytes;
        cell.kind = same ? ImageCell::Same : ImageCell::Stored;
      }
    }
    data = writeColumnarImage(columns, cells, image);
    // A header claiming no columns.
    if (malformed) data[1] = data[2] = data[3] = 0;
  } else {
    const std::vector<SlotColumn> columns = slotColumnsOf(types);
      for (const auto& row : rows) {
      std::vector<SlotValue> values(types.size());
      for (std::size_t c = 0; c < types.size(); ++c) {
        values[c].null = row[c].null;
        if (row[c].null) continue;
        // A decimal with a fixed scale goes out as sign byte and scaled digits; one without keeps
        // its 16 classic bytes, like the payloads of the other types.
        if (types[c].code == P::TypeCode_DECIMAL && types[c].fraction != 32767) {
          // The writer takes as many bytes as the precision's field has.
          values[c].bytes = digitArray(row[c].bytes, types[c].fraction, 1 + 9);
        } else {
          values[c].bytes = row[c].bytes;
        }
      }
      // Records gather in `data` one after another, so the first stays at the front, where
      // `malformed` changes it below.
      if (!writeRowSlotRecord(columns, values, data)) return false;
    }
    // The first record's body said to reach past the part.
    if (malformed) data[2] = 0x7F;
  }
  // The part's kind is the first byte of its header and has to match the layout, since a reader
  // chooses its decoder by it.
  unsigned char* raw = reinterpret_cast<unsigned char*>(part.GetRawPart());
  raw[0] = static_cast<unsigned char>(layout == RowLayout::Columnar ? P::PartKind_ColumnResultSet
                                                                    : P::PartKind_RowSlotImageResultSet);
  // Emptied first so that the image replaces the classic rows instead of following them. The
  // decoded values are copies, so nothing built above still points into the part. The image can be
  // longer than the rows were; layoutBytesBound tells how much room to plan for.
  part.setLength(0);
  return part.AddData(data.data(), static_cast<unsigned>(data.size())) == P::PI_OK;
}

}  // namespace TestServer
