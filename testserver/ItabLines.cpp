/*
 * Translates between the line images of an internal table and SQL values, in both directions. For
 * incoming data a metadata reader fills the table description and, where given, the shared area; a
 * chunk reader then splits a message or an area into table, box and string bytes, from which
 * lineValues draws the parameters of one line. For results appendLine adds the current SQLite row
 * to a chunk, and chunkImage or compressedChunk puts a header before the collected segments.
 * checkFields must pass before lineValues runs, as that reads at the field offsets without testing
 * them again. Functions that can fail return false and put the reason into `error`.
 */
#include "ItabLines.hpp"

#include <sqlite3.h>

#include <cstring>

#include "ItabCodec.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

// The Kuvo types served here. readFields takes over any type byte as it stands; checkFields is
// what refuses the others, and only for fields tied to a column.
enum : std::uint8_t { TYPC = 0, TYPFLOAT = 7, TYPINT = 8, TYPINT2 = 9, TYPINT1 = 10, TYPCSTRING = 19, TYPINT8 = 27 };

// The least a chunk's prefix may measure. Result chunks may have a longer one, and from 72 bytes
// on byte 64 holds the last-chunk flag.
constexpr std::uint64_t kHeader = 64;
constexpr std::uint64_t kFieldRecord = 16;

// Goes byte by byte from the highest down, so neither the host's byte order nor the alignment of
// `p` matters. The bytes 0x34, 0x12 give 0x1234; `n` may be 8 at most.
std::uint64_t le(const unsigned char* p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// Writes the low `n` bytes, the counterpart of le; the caller must have made room for them.
void putLE(unsigned char* p, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

// 64 stays 64, 65 becomes 72.
std::uint64_t roundUp8(std::uint64_t v) { return (v + 7) / 8 * 8; }

// Replaces the field list but leaves `lsize` alone, which the callers set before. A count of 0
// passes and gives an empty list.
bool readFields(const unsigned char* p, std::uint64_t available, std::uint16_t count, ItabTable& table,
                std::string& error) {
  if (available / kFieldRecord < count) {
    error = "field descriptions cut short";
    return false;
  }
  table.fields.clear();
  for (std::uint16_t i = 0; i < count; ++i, p += kFieldRecord) {
    ItabField f;
    f.isBox = p[0] != 0;
    f.kuvoType = p[1];
    f.fsize = static_cast<std::uint32_t>(le(p + 4, 4));
    f.offset = static_cast<std::uint32_t>(le(p + 8, 4));
    // Read as signed: a negative position means that no column belongs to the field.
    f.colPos = static_cast<std::int32_t>(le(p + 12, 4));
    table.fields.push_back(f);
  }
  return true;
}

// UTF-8 into UCS-2 code units (supplementary characters as surrogates).
void utf8ToUcs2(const std::string& text, Bytes& out) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = c;
    std::size_t n = 1;
    // The index tests keep the continuation bytes that are read inside the text.
    if (c >= 0xF0 && i + 3 < text.size()) {
      cp = (c & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 | (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      cp = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      cp = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
      n = 2;
    }
    i += n;
    auto unit = [&out](std::uint32_t u) {
      out.push_back(static_cast<unsigned char>(u));
      out.push_back(static_cast<unsigned char>(u >> 8));
    };
    // Splits the 20 bits left after the subtraction into two units of ten. U+1F600 leaves 0xF600
    // and becomes 0xD83D, 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 | (cp >> 10));
      unit(0xDC00 | (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
}

// `bytes` counts bytes, not code units; an odd last byte is left out.
std::string ucs2ToUtf8(const unsigned char* p, std::uint64_t bytes) {
  std::string out;
  for (std::uint64_t i = 0; i + 1 < bytes; i += 2) {
    std::uint32_t cp = p[i] | p[i + 1] << 8;
    // Joins a high surrogate with the low one behind it into one character, so 0xD83D, 0xDE00 give
    // U+1F600 and four bytes of UTF-8. The extra step of `i` skips the low half. A surrogate
    // without its partner goes on as a single unit.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes) {
      const std::uint32_t low = p[i + 2] | p[i + 3] << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The 0 for other types doubles as the answer "not an integer", which checkFields and appendLine
// rely on.
unsigned intSize(std::uint8_t type) {
  switch (type) {
    case TYPINT1: return 1;
    case TYPINT2: return 2;
    case TYPINT: return 4;
    case TYPINT8: return 8;
    default: return 0;
  }
}

}  // namespace

// The descriptors lie one behind the other: shared memory from byte 16, the table from byte 56,
// the field records from byte 104.
bool readBdxRequestMetadata(const P::Part& part, ItabTable& table, ItabArea& area, std::string& error) {
  const unsigned char* p = part.getReadData();
  const std::uint64_t length = p == nullptr ? 0 : part.getLength();
  // Preamble 16, shared-memory descriptor 40, table descriptor 48.
  if (length < 16 + 40 + 48) {
    error = "Bdx request metadata cut short";
    return false;
  }
  if (le(p + 4, 4) != 0) {
    error = "Bdx protocol version not supported";
    return false;
  }
  // The ID, offset and size below are taken over whatever the transport is; `shared` tells whether
  // shared memory was announced.
  area.shared = le(p, 4) == P::TRANSPORT_SHM;
  const unsigned char* shm = p + 16;
  area.shmId = static_cast<std::int32_t>(le(shm, 4));
  area.offset = le(shm + 16, 8);
  area.size = le(shm + 24, 8);
  const unsigned char* itab = shm + 40;
  table.lsize = static_cast<std::uint32_t>(le(itab, 4));
  // The length test at the top keeps `length - 104` from wrapping below zero.
  return readFields(itab + 48, length - 104, static_cast<std::uint16_t>(le(itab + 40, 2)), table, error);
}

// Here the fixed head is 36 bytes, with the line size at its start and the field count at byte 32;
// the field records are the same as in the Bdx metadata.
bool readTableDescription(const P::Part& part, ItabTable& table, std::string& error) {
  const unsigned char* p = part.getReadData();
  const std::uint64_t length = p == nullptr ? 0 : part.getLength();
  if (length < 36) {
    error = "table description cut short";
    return false;
  }
  table.lsize = static_cast<std::uint32_t>(le(p, 4));
  return readFields(p + 36, length - 36, static_cast<std::uint16_t>(le(p + 32, 2)), table, error);
}

// The size comes before the offset here, the reverse of their order in the Bdx metadata.
bool readShmPart(const P::Part& part, ItabArea& area, std::string& error) {
  const unsigned char* p = part.getReadData();
  if (p == nullptr || part.getLength() < 24) {
    error = "shared memory part cut short";
    return false;
  }
  area.shared = le(p, 4) == P::TRANSPORT_SHM;
  area.shmId = static_cast<std::int32_t>(le(p + 4, 4));
  area.size = le(p + 8, 8);
  area.offset = le(p + 16, 8);
  return true;
}

bool checkFields(const ItabTable& table, std::string& error) {
  for (const ItabField& f : table.fields) {
    // Boxes and fields without a column carry no value to convert, so neither their type nor their
    // place is looked at.
    if (f.isBox || f.colPos < 0) continue;
    const bool known = f.kuvoType == TYPC || f.kuvoType == TYPFLOAT || f.kuvoType == TYPCSTRING || intSize(f.kuvoType) != 0;
    if (!known) {
      error = "Kuvo type not served by the test server: " + std::to_string(f.kuvoType);
      return false;
    }
    // A character field may have any size, so it needs just what it declares. A string field holds
    // a 16-byte reference: offset and length, eight bytes each.
    const std::uint64_t need = f.kuvoType == TYPC ? f.fsize
                               : f.kuvoType == TYPFLOAT ? 8
                               : f.kuvoType == TYPCSTRING ? 16
                                                          : intSize(f.kuvoType);
    // The sum is formed in 64 bits; in 32 bits an offset of 0xFFFFFFF0 plus 32 would wrap to 16
    // and pass.
    if (f.fsize < need || std::uint64_t{f.offset} + f.fsize > table.lsize) {
      error = "field outside its line";
      return false;
    }
  }
  return true;
}

// Behind the prefix come table, box and string segments, each as an eight-byte stream length and
// the packed stream. The header gives the unpacked sizes, and a segment of size 0 is left out
// together with its length.
bool readSocketChunk(const unsigned char* chunk, std::uint64_t length, ItabChunk& out, std::string& error) {
  if (length < kHeader) {
    error = "chunk shorter than its header";
    return false;
  }
  out.rows = static_cast<std::uint32_t>(le(chunk, 4));
  out.boxComplete = chunk[4] != 0;
  out.stringComplete = chunk[5] != 0;
  const std::uint64_t prefix = le(chunk + 8, 8);
  // In the order the segments travel, which is not the order of the header fields.
  const std::uint64_t sizes[3] = {le(chunk + 16, 8), le(chunk + 56, 8), le(chunk + 32, 8)};  // table, box, string
  if (prefix < kHeader || prefix > length) {
    error = "chunk prefix out of range";
    return false;
  }
  std::uint64_t r = prefix;
  Bytes* targets[3] = {&out.table, &out.boxes, &out.strings};
  for (int i = 0; i < 3; ++i) {
    targets[i]->clear();
    if (sizes[i] == 0) continue;
    // The order matters: eight bytes must remain before the length is read, and only then is
    // `length - r - 8` free of wrapping. The cap of 1 GiB bounds what a header can make the resize
    // below allocate.
    if (length - r < 8 || le(chunk + r, 8) > length - r - 8 || sizes[i] > (1u << 30)) {
      error = "compressed segment beyond the chunk";
      return false;
    }
    const std::uint64_t n = le(chunk + r, 8);
    r += 8;
    targets[i]->resize(sizes[i]);
    std::uint64_t written = 0;
    // The target's size is also the decoder's capacity, so a stream that unpacks to more fails
    // there and one that unpacks to less fails in the test below. Strings use the code unit codec,
    // which writes two bytes at a time, so an odd string size never matches.
    const bool ok = i == 2 ? ucs2Decode(chunk + r, n, targets[i]->data(), sizes[i], written)
                           : fillDecode(chunk + r, n, targets[i]->data(), sizes[i], written);
    if (!ok || written != sizes[i]) {
      error = "segment does not unpack to its size";
      return false;
    }
    r += n;
  }
  // The sizes in the header and the segments must use up the chunk exactly.
  if (r != length) {
    error = "bytes after the last segment";
    return false;
  }
  return true;
}

// In an area the segments lie unpacked at offsets counted from its start. They are copied, so the
// chunk no longer depends on the area afterwards.
bool readAreaChunk(const unsigned char* area, std::uint64_t size, ItabChunk& out, std::string& error) {
  if (size < kHeader) {
    error = "area smaller than the chunk header";
    return false;
  }
  out.rows = static_cast<std::uint32_t>(le(area, 4));
  out.boxComplete = area[4] != 0;
  out.stringComplete = area[5] != 0;
  const std::uint64_t tableOffset = le(area + 8, 8), tableSize = le(area + 16, 8);
  const std::uint64_t stringOffset = le(area + 24, 8), stringSize = le(area + 32, 8);
  const std::uint64_t boxOffset = le(area + 48, 8), boxSize = le(area + 56, 8);
  // Comparing the offset first keeps `size - offset` from wrapping, and no sum is formed that
  // could overflow.
  const auto outside = [size](std::uint64_t offset, std::uint64_t length) {
    return length != 0 && (offset > size || length > size - offset);
  };
  if (outside(tableOffset, tableSize) || outside(stringOffset, stringSize) || outside(boxOffset, boxSize)) {
    error = "chunk header names bytes outside the area";
    return false;
  }
  // An empty segment's offset means nothing and is not used.
  const auto take = [area](std::uint64_t offset, std::uint64_t length, Bytes& to) {
    to.clear();
    if (length != 0) to.assign(area + offset, area + offset + length);
  };
  take(tableOffset, tableSize, out.table);
  take(boxOffset, boxSize, out.boxes);
  take(stringOffset, stringSize, out.strings);
  return true;
}

// `line` counts from 0 within this chunk. On failure `values` may already hold the fields before
// the faulty one.
bool lineValues(const ItabTable& table, const ItabChunk& chunk, std::uint32_t line,
                std::vector<std::pair<int, ParamValue>>& values, std::string& error) {
  values.clear();
  const std::uint64_t start = std::uint64_t{line} * table.lsize;
  // With a line size of 0 each line would start at 0 and pass the second test, so it is refused by
  // itself.
  if (table.lsize == 0 || start + table.lsize > chunk.table.size()) {
    error = "line beyond the table segment";
    return false;
  }
  const unsigned char* base = chunk.table.data() + start;
  for (const ItabField& f : table.fields) {
    if (f.isBox || f.colPos < 0) continue;
    const unsigned char* at = base + f.offset;
    ParamValue v;
    if (f.kuvoType == TYPC) {
      // Works on whole code units and then drops blanks and NULs from the end: "AB" in an
      // eight-byte field shrinks from 8 to 4 bytes, and a field of blanks gives an empty text.
      // Strings in the next branch keep their trailing blanks.
      std::uint64_t n = f.fsize / 2 * 2;
      while (n >= 2 && (at[n - 2] == 0x20 || at[n - 2] == 0) && at[n - 1] == 0) n -= 2;
      v.kind = ParamValue::Text;
      v.bytes = ucs2ToUtf8(at, n);
    } else if (f.kuvoType == TYPCSTRING) {
      // Both count bytes in the chunk's string segment, not characters.
      const std::uint64_t offset = le(at, 8), length = le(at + 8, 8);
      if (offset > chunk.strings.size() || length > chunk.strings.size() - offset) {
        error = "string beyond the string segment";
        return false;
      }
      v.kind = ParamValue::Text;
      v.bytes = ucs2ToUtf8(chunk.strings.data() + offset, length);
    } else if (f.kuvoType == TYPFLOAT) {
      v.kind = ParamValue::Double;
      // Copied because a field may start at any address in the line.
      std::memcpy(&v.real, at, 8);
    } else {
      const unsigned n = intSize(f.kuvoType);
      std::uint64_t raw = le(at, n);
      // Extends the sign of the shorter integers: a TYPINT2 of 0xFFFE becomes -2, while a TYPINT1
      // of 0xFE stays 254. Eight-byte values must skip this, since a shift by 64 bits is
      // undefined.
      if (n < 8 && f.kuvoType != TYPINT1 && (raw >> (8 * n - 1)) != 0) raw |= ~std::uint64_t{0} << (8 * n);
      v.kind = ParamValue::Integer;
      v.integer = static_cast<std::int64_t>(raw);
    }
    // Column positions count from 0, parameter numbers from 1.
    values.emplace_back(f.colPos + 1, v);
  }
  return true;
}

// Reads the row the statement stands on, so the caller must have stepped to it.
bool appendLine(const ItabTable& table, sqlite3_stmt* statement, ItabChunk& chunk, std::string& error) {
  const std::size_t start = chunk.table.size();
  // Zeroed first, so that boxes and the gaps between fields leave defined bytes in the line.
  chunk.table.resize(start + table.lsize, 0);
  const int columns = sqlite3_column_count(statement);
  for (const ItabField& f : table.fields) {
    unsigned char* at = chunk.table.data() + start + f.offset;
    if (f.isBox) continue;
    // A null, or a field without a matching column, ends up as the type's initial value: blanks,
    // an empty string or 0. The reader of the line cannot tell it from a real one. The test also
    // keeps the null pointer SQLite returns for a null text away from the conversion.
    const bool value = f.colPos >= 0 && f.colPos < columns && sqlite3_column_type(statement, f.colPos) != SQLITE_NULL;
    if (f.kuvoType == TYPC) {
      Bytes units;
      if (value) utf8ToUcs2(reinterpret_cast<const char*>(sqlite3_column_text(statement, f.colPos)), units);
      // Too long a text is refused rather than cut: a field of 6 bytes takes three code units, not
      // four.
      if (units.size() > f.fsize) {
        error = "value longer than its field";
        return false;
      }
      for (std::uint32_t i = 0; i + 1 < f.fsize; i += 2) {
        at[i] = i < units.size() ? units[i] : 0x20;
        at[i + 1] = i < units.size() ? units[i + 1] : 0;
      }
    } else if (f.kuvoType == TYPCSTRING) {
      Bytes units;
      if (value) utf8ToUcs2(reinterpret_cast<const char*>(sqlite3_column_text(statement, f.colPos)), units);
      // Must come before the insert below, as the present end of the string segment is where this
      // value will start. An empty value still gets an offset, with length 0.
      putLE(at, chunk.strings.size(), 8);
      putLE(at + 8, units.size(), 8);
      chunk.strings.insert(chunk.strings.end(), units.begin(), units.end());
    } else if (f.kuvoType == TYPFLOAT) {
      const double d = value ? sqlite3_column_double(statement, f.colPos) : 0.0;
      std::memcpy(at, &d, 8);
    } else if (intSize(f.kuvoType) != 0) {
      putLE(at, static_cast<std::uint64_t>(value ? sqlite3_column_int64(statement, f.colPos) : 0),
            intSize(f.kuvoType));
    }
  }
  // Counted last, so a line that failed halfway is not among the rows.
  ++chunk.rows;
  return true;
}

namespace {

// Where a result chunk's box and string segments lie: each after the one
// before it, rounded up to 8 in an area, directly after it when the reader
// unpacks the segments back to back.
struct Offsets {
  std::uint64_t box = 0;
  std::uint64_t strings = 0;
};

// With a prefix of 72 and 10 table bytes the boxes start at 88, or at 82 back to back; without
// boxes the strings start at the same place.
Offsets layout(const ItabChunk& chunk, std::uint64_t prefix, bool backToBack) {
  Offsets o;
  o.box = prefix + chunk.table.size();
  if (!backToBack) o.box = roundUp8(o.box);
  o.strings = o.box + chunk.boxes.size();
  if (!backToBack) o.strings = roundUp8(o.strings);
  return o;
}

// `h` must point to at least 64 writable bytes, and to 65 when the prefix is 72 or more. The sizes
// are those of the unpacked segments, also for a compressed chunk.
void writeHeader(unsigned char* h, const ItabChunk& chunk, std::uint64_t prefix, const Offsets& o, bool last) {
  putLE(h, chunk.rows, 4);
  // The two flags the chunk readers take as boxComplete and stringComplete; a result chunk is
  // written as complete in both.
  h[4] = 1;
  h[5] = 1;
  putLE(h + 8, prefix, 8);
  putLE(h + 16, chunk.table.size(), 8);
  putLE(h + 24, o.strings, 8);
  putLE(h + 32, chunk.strings.size(), 8);
  putLE(h + 40, chunk.strings.size(), 8);
  // Without box data the offset points past the strings, as it always has.
  putLE(h + 48, chunk.boxes.empty() ? o.strings + chunk.strings.size() : o.box, 8);
  putLE(h + 56, chunk.boxes.size(), 8);
  // A shorter prefix has no room for the flag, and byte 64 would already be table data.
  if (prefix >= 72) h[64] = last ? 1 : 0;
}

}  // namespace

// The unpacked form, laid out the way readAreaChunk expects it. The image starts out zeroed, so
// the bytes skipped by rounding up are 0.
Bytes chunkImage(const ItabChunk& chunk, std::uint64_t prefix, bool last) {
  const Offsets o = layout(chunk, prefix, false);
  Bytes image(o.strings + chunk.strings.size(), 0);
  writeHeader(image.data(), chunk, prefix, o, last);
  std::copy(chunk.table.begin(), chunk.table.end(), image.begin() + static_cast<long>(prefix));
  std::copy(chunk.boxes.begin(), chunk.boxes.end(), image.begin() + static_cast<long>(o.box));
  std::copy(chunk.strings.begin(), chunk.strings.end(), image.begin() + static_cast<long>(o.strings));
  return image;
}

// The packed form, with the segments in the order readSocketChunk takes them. The offsets in the
// header describe where the segments lie once unpacked, not where the streams start in the
// message.
Bytes compressedChunk(const ItabChunk& chunk, std::uint64_t prefix, bool last) {
  // A reader whose prefix holds the last-chunk flag unpacks back to back.
  const Offsets o = layout(chunk, prefix, prefix >= 72);
  Bytes out(prefix, 0);
  writeHeader(out.data(), chunk, prefix, o, last);
  const Bytes* segments[3] = {&chunk.table, &chunk.boxes, &chunk.strings};
  for (int i = 0; i < 3; ++i) {
    // Neither a length nor a stream is written, as the reader skips segments of size 0.
    if (segments[i]->empty()) continue;
    Bytes stream;
    if (i < 2) fillEncode(segments[i]->data(), segments[i]->size(), stream);
    else ucs2Encode(segments[i]->data(), segments[i]->size(), stream);
    // The length goes in front of its stream, so the stream is packed into a buffer of its own
    // first. The pointer is fetched after the resize, which may move the bytes.
    out.resize(out.size() + 8);
    putLE(out.data() + out.size() - 8, stream.size(), 8);
    out.insert(out.end(), stream.begin(), stream.end());
  }
  return out;
}

}  // namespace TestServer
