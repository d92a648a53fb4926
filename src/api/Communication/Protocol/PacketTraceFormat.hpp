#pragma once
// The stream-independent body of the packet trace (PacketTrace.hpp), shared
// by the standard-stream and the toolkit-stream operators. Only
// PacketTrace.cpp and PacketTraceViz.cpp include this header.
//
// The walk reads every header field itself, byte-reversed when the packet is
// not little endian, and carries a bound (the bytes up to the var-part end)
// down to segments and parts, so that no field or dump reaches beyond it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "api/Communication/Protocol/Containers.hpp"
#include "api/Communication/Protocol/PacketTrace.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "api/Communication/Protocol/SqlTextMask.hpp"

namespace Communication {
namespace Protocol {
namespace impl {

constexpr std::size_t kDumpBytesPerLine = 16;
constexpr std::size_t kDumpLineWidth = 80;

template <class T>
T traceField(const unsigned char* p, bool swap) noexcept {
  unsigned char b[sizeof(T)];
  std::memcpy(b, p, sizeof b);
  if (swap) std::reverse(b, b + sizeof b);
  T v;
  std::memcpy(&v, b, sizeof v);
  return v;
}

// Signed values print as unsigned in hexadecimal and octal.
template <class OS, class T>
OS& printNumber(OS& os, T value) {
  if (std::is_signed<T>::value) {
    const auto base = os.flags() & OS::basefield;
    if (base == OS::hex || base == OS::oct) return os << static_cast<typename std::make_unsigned<T>::type>(value);
  }
  return os << value;
}

// Writes bytes given in pieces as dump lines (see _tracebuffer), the
// offsets those of the bytes written.
template <class OS>
class DumpLines {
 public:
  DumpLines(OS& os, int padding) : m_os(os), m_padding(padding) {}
  void put(const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && m_os; ++i) {
      m_line[m_filled++] = bytes[i];
      if (m_filled == kDumpBytesPerLine) flush();
    }
  }
  void finish() {
    if (m_filled != 0) flush();
  }

 private:
  void flush() {
    static const char kHex[] = "0123456789ABCDEF";
    char line[kDumpLineWidth + 1];
    std::memset(line, ' ', kDumpLineWidth);
    line[kDumpLineWidth] = '\0';
    // Part data stays below 4 GiB; seven digits cover the first 256 MiB and
    // larger offsets keep their low seven digits so the columns stay put.
    char number[16];
    std::snprintf(number, sizeof number, "%7X", static_cast<unsigned>(m_offset & 0xFFFFFFFu));
    std::memcpy(line, number, 7);
    line[7] = '|';
    for (std::size_t j = 0; j < m_filled; ++j) {
      const unsigned char b = m_line[j];
      line[8 + 3 * j] = kHex[b >> 4];
      line[9 + 3 * j] = kHex[b & 0xF];
      line[56 + j] = static_cast<signed char>(b) < 32 ? '.' : static_cast<char>(b);
    }
    line[55] = '|';
    line[72] = '|';
    for (int i = 0; i < m_padding; ++i) m_os << ' ';
    m_os << static_cast<const char*>(line) << '\n';
    m_offset += m_filled;
    m_filled = 0;
  }

  OS& m_os;
  int m_padding;
  unsigned char m_line[kDumpBytesPerLine] = {};
  std::size_t m_filled = 0;
  std::size_t m_offset = 0;
};

template <class OS>
OS& dumpBytes(OS& os, const unsigned char* bytes, std::size_t size, int padding) {
  DumpLines<OS> lines(os, padding);
  lines.put(bytes, size);
  lines.finish();
  return os;
}

// Stands for the bytes of every secret the trace would otherwise show.
constexpr const char kTraceMask[] = "***";

// The authentication part carries the whole logon exchange (user and method
// names, challenges, salts, nonces, proofs, session cookies, tickets): from
// its bytes a password can be guessed offline. Only its field layout is
// written, each field's bytes replaced by the mask. A field list that does
// not parse is masked as a whole. The length prefixes are read as the
// authentication codec writes them.
template <class OS>
OS& traceMaskedFields(OS& os, const unsigned char* data, std::size_t size) {
  constexpr std::size_t kMaxFields = 255;
  if (size == 0) return os;
  std::size_t count = 0;
  bool valid = size >= 2;
  if (valid) {
    count = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
    valid = count <= kMaxFields;
  }
  std::size_t pos = 2;
  for (std::size_t i = 0; valid && i < count; ++i) {
    valid = pos < size;
    if (!valid) break;
    std::size_t prefix = 1;
    std::size_t length = data[pos];
    if (data[pos] == 0xFF || data[pos] == 0xF6) prefix = 3;
    if (data[pos] == 0xF7) prefix = 5;
    valid = size - pos >= prefix;
    if (!valid) break;
    if (data[pos] == 0xFF) length = static_cast<std::size_t>(data[pos + 1]) << 8 | data[pos + 2];
    if (data[pos] == 0xF6) length = data[pos + 1] | static_cast<std::size_t>(data[pos + 2]) << 8;
    if (data[pos] == 0xF7)
      length = data[pos + 1] | static_cast<std::size_t>(data[pos + 2]) << 8 |
               static_cast<std::size_t>(data[pos + 3]) << 16 | static_cast<std::size_t>(data[pos + 4]) << 24;
    pos += prefix;
    valid = length <= size - pos;
    pos += length;
  }
  if (!valid || pos != size) return os << "          " << kTraceMask << "\n";
  os << "        FIELDS: " << static_cast<unsigned>(count) << "\n";
  for (std::size_t i = 1; i <= count && os; ++i)
    os << "          FIELD " << static_cast<unsigned>(i) << ": " << kTraceMask << "\n";
  return os;
}

// Whether a request part of `kind` may carry values of the statement (or
// pieces of them). Only parts known to carry none are shown under a
// secret mark: a new kind is masked until it is listed here.
inline bool mayHoldValues(unsigned char kind) noexcept {
  switch (kind) {
    case PartKind_Command:
    case PartKind_StatementID:
    case PartKind_ResultSetID:
    case PartKind_ReadLOBRequest:
    case PartKind_CommandInfo:
    case PartKind_ClientContext:
    case PartKind_SessionContext:
    case PartKind_ClientID:
    case PartKind_Profile:
    case PartKind_StatementContext:
    case PartKind_FetchSize:
    case PartKind_ClientInfo:
    case PartKind_TransactionFlags:
    case PartKind_LOBFlags:
      return false;
    default:
      return true;
  }
}

// `maxData`: how many data bytes after the part header may be read.
// `secretValues`: the part belongs to a request whose values are secret.
template <class OS>
OS& tracePartAt(OS& os, int partno, const unsigned char* part, bool swap, std::uint64_t maxData,
                bool secretValues) {
  const std::int16_t argumentCount = traceField<std::int16_t>(part + 2, swap);
  const std::int32_t bigArgumentCount = traceField<std::int32_t>(part + 4, swap);
  const std::uint32_t bufferLength = traceField<std::uint32_t>(part + 8, swap);
  const std::uint32_t bufferSize = traceField<std::uint32_t>(part + 12, swap);
  PartKind kind;
  kind.setRaw(part[0]);
  os << "      PART " << partno << " " << kind << "\n";
  os << "        LENGTH: " << bufferLength << " SIZE: " << bufferSize << "\n";
  os << "        ARGUMENTS: ";
  if (argumentCount == -1)
    printNumber(os, bigArgumentCount);
  else
    printNumber(os, argumentCount);
  os << "\n";
  os << "        ATTRIBUTES: " << PartAttributes(part[1]) << "\n";
  os << "        DATA:\n";
  if (!os) return os;
  if (part[0] == PartKind_Itab_ResultChunk) return os << "        skip tracing of compressed itab result chunk\n";
  const std::size_t dataSize = static_cast<std::size_t>(std::min<std::uint64_t>(bufferLength, maxData));
  if (part[0] == PartKind_Authentication) return traceMaskedFields(os, part + kPartHeaderSize, dataSize);
  const unsigned char* data = part + kPartHeaderSize;
  if (part[0] == PartKind_Command) {
    // The text is dumped with every literal masked when it may carry a secret.
    DumpLines<OS> lines(os, 0);
    writeMaskedSql(reinterpret_cast<const char*>(data), dataSize, [&](const char* piece, std::size_t size) {
      lines.put(reinterpret_cast<const unsigned char*>(piece), size);
    });
    lines.finish();
    return os;
  }
  if (secretValues && mayHoldValues(part[0])) return os << "          " << kTraceMask << "\n";
  return dumpBytes(os, data, dataSize, 0);
}

// Whether a part within `bound` bytes of `segment` is a Command part whose
// text may carry a secret; its statement's values are then secret.
inline bool commandCarriesSecret(const unsigned char* segment, std::uint16_t parts, bool swap,
                                 std::uint64_t bound) noexcept {
  std::uint64_t partOffset = kSegmentHeaderSize;
  for (int p = 1; p <= parts && partOffset + kPartHeaderSize <= bound; ++p) {
    const unsigned char* part = segment + partOffset;
    const std::uint32_t length = traceField<std::uint32_t>(part + 8, swap);
    const std::uint64_t available = bound - partOffset - kPartHeaderSize;
    if (part[0] == PartKind_Command &&
        carriesSecret(reinterpret_cast<const char*>(part + kPartHeaderSize),
                      static_cast<std::size_t>(std::min<std::uint64_t>(length, available))))
      return true;
    partOffset += kPartHeaderSize + paddedLength(length);
  }
  return false;
}

// `limit`: how many bytes from the segment start may be read.
// `secretValues`: the request's values are secret whatever its parts say.
template <class OS>
OS& traceSegmentAt(OS& os, const unsigned char* segment, bool request, int sgmno, int sgmcount, bool swap,
                   std::uint64_t limit, bool secretValues) {
  const std::uint32_t length = traceField<std::uint32_t>(segment + 0, swap);
  const std::uint32_t offset = traceField<std::uint32_t>(segment + 4, swap);
  const std::uint16_t parts = traceField<std::uint16_t>(segment + 8, swap);
  const std::int16_t number = traceField<std::int16_t>(segment + 10, swap);
  SegmentKind kind;
  kind.setRaw(segment[12]);
  if (request) {
    MessageType messageType;
    messageType.setRaw(segment[13]);
    os << "    SEGMENT " << sgmno << " OF " << sgmcount << " MESSAGE TYPE: " << messageType << "\n";
  } else {
    if (segment[12] != sp1sk_return && segment[12] != SegmentKind_Error)
      return os << "    SEGMENT " << sgmno << "      KIND: " << kind << "\n";
    os << "    SEGMENT " << sgmno << "\n";
  }
  os << "      LENGTH: " << length << " OFFSET: " << offset << "\n";
  os << "      NO OF PARTS: " << parts << " NUMBER: ";
  printNumber(os, number);
  os << (number != sgmno ? "(!)\n" : "\n");
  if (request) {
    os << "      KIND: " << kind << " AUTCOMMIT: " << (segment[14] != 0 ? "1" : "0") << "\n";
    os << "      OPTIONS: " << CommandOptions(segment[15]) << "\n";
  } else {
    os << "      KIND: " << kind << "\n";
    os << "      FUNCTION CODE: ";
    printNumber(os, traceField<std::int16_t>(segment + 14, swap));
    os << "\n";
  }
  // Parts are reached as the segment view reaches them, within the smaller
  // of the segment length and the bytes that may be read.
  const std::uint64_t bound = std::min<std::uint64_t>(length, limit);
  const bool secret = request && (secretValues || commandCarriesSecret(segment, parts, swap, bound));
  std::uint64_t partOffset = kSegmentHeaderSize;
  bool reachable = bound >= kSegmentHeaderSize + kPartHeaderSize;
  for (int p = 1; p <= parts && os; ++p) {
    if (!reachable) return os << "        PART ***INVALID ***\n";
    const unsigned char* part = segment + partOffset;
    tracePartAt(os, p, part, swap, bound - partOffset - kPartHeaderSize, secret);
    const std::uint64_t next =
        partOffset + kPartHeaderSize + paddedLength(traceField<std::uint32_t>(part + 8, swap));
    reachable = next < bound && kPartHeaderSize <= bound - next;
    partOffset = next;
  }
  return os;
}

template <class OS>
OS& tracePacket(OS& os, const Packet& packet, bool request, bool secretValues = false) {
  const char* tag = request ? "REQUEST" : "REPLY";
  if (!packet.isValid()) return os << "<" << tag << ">\n  ***INVALID***\n</" << tag << ">\n";
  const bool swap = packet.isByteSwapNeeded();
  const unsigned char* header = reinterpret_cast<const unsigned char*>(packet.GetRawPacket());
  const std::uint32_t varpartLength = traceField<std::uint32_t>(header + 12, swap);
  const std::uint16_t segments = traceField<std::uint16_t>(header + 20, swap);
  os << "<" << tag << ">\n";
  os << "  SESSION ID: " << traceField<std::uint64_t>(header + 0, swap) << " PACKET COUNT: ";
  printNumber(os, traceField<std::int32_t>(header + 8, swap));
  os << "\n";
  os << "  VARPART LENGTH: " << varpartLength << " VARPART SIZE: " << traceField<std::uint32_t>(header + 16, swap)
     << "\n";
  os << "  NO OF SEGMENTS: " << segments << "\n";
  const unsigned char* varpart = header + kPacketHeaderSize;
  std::uint64_t offset = 0;
  bool reachable = kSegmentHeaderSize <= varpartLength;
  for (int i = 1; i <= segments && os; ++i) {
    if (!reachable) return os << "    SEGMENT " << i << " OF " << segments << " INVALID\n";
    const unsigned char* segment = varpart + offset;
    traceSegmentAt(os, segment, request, i, segments, swap, varpartLength - offset, secretValues);
    const std::uint32_t length = traceField<std::uint32_t>(segment, swap);
    const std::uint64_t next = offset + length;
    reachable = length >= kSegmentHeaderSize && next <= varpartLength &&
                kSegmentHeaderSize <= varpartLength - next;
    offset = next;
  }
  return os << "</" << tag << ">\n";
}

template <class OS>
OS& traceSegment(OS& os, const Segment& segment, bool request, int sgmno, int sgmcount, bool swap) {
  if (!segment.isValid()) return os << "    SEGMENT " << sgmno << " OF " << sgmcount << " INVALID\n";
  // A lone segment is trusted to lie within its own length.
  const std::uint32_t length = traceField<std::uint32_t>(segment.GetRawSegment(), swap);
  return traceSegmentAt(os, segment.GetRawSegment(), request, sgmno, sgmcount, swap,
                        std::max<std::uint64_t>(length, kSegmentHeaderSize), false);
}

template <class OS>
OS& tracePart(OS& os, int partno, const Part& part, bool swap) {
  if (!part.isValid()) return os << "        PART ***INVALID ***\n";
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(part.GetRawPart());
  return tracePartAt(os, partno, raw, swap, traceField<std::uint32_t>(raw + 8, swap), false);
}

template <class OS>
OS& traceBuffer(OS& os, const _tracebuffer& buffer) {
  if (buffer.ptr == nullptr) return os;
  return dumpBytes(os, static_cast<const unsigned char*>(buffer.ptr), buffer.size, buffer.padding);
}

}  // namespace impl
}  // namespace Protocol
}  // namespace Communication
