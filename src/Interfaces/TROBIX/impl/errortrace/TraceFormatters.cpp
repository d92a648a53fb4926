/*
 * Turns encoded strings, raw bytes, pointers, times, type codes and return codes into readable
 * trace text through stream operators. Encoded text goes from its operator to writeConverted,
 * which takes characters from an Input with nextCharacter and hands them to a BlockWriter as
 * UTF-8; the plain hex output uses the same writer. Text that needs no conversion goes straight to
 * the stream. Codes without a name are printed with their number, so the trace still shows what
 * was there. The operators keep no state between calls.
 */
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Collects output in a fixed block and hands it to the stream whenever the
// block cannot take another character, so converting costs few stream calls.
class BlockWriter {
 public:
  explicit BlockWriter(TraceOStream& os) : m_os(os) {}
  // The early returns in writeConverted rely on this flush: whatever was converted before a
  // malformed sequence still reaches the stream, and before the caller writes anything after it.
  ~BlockWriter() { flush(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  void put(const char* bytes, std::size_t n) {
    // Flushing first keeps the bytes of one put together: with 126 bytes used, a three-byte
    // character starts a new block. A single put must not exceed the block's 128 bytes, because
    // the copy below does not check again.
    if (m_used + n > sizeof(m_block)) flush();
    std::memcpy(m_block + m_used, bytes, n);
    m_used += n;
  }
  // A code point as UTF-8: up to four bytes for Unicode, the longer historic
  // forms for the larger values a six-byte input sequence can carry.
  void putCodePoint(std::uint32_t cp) {
    char out[6];
    std::size_t n;
    if (cp < 0x80) {
      out[0] = static_cast<char>(cp);
      n = 1;
    } else {
      n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < 0x200000 ? 4 : cp < 0x4000000 ? 5 : 6;
      // Indexed by the sequence length; entries 0 and 1 are fillers, as one-byte characters are
      // handled above.
      static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
      // Fills from the last byte backwards, six bits at a time, and leaves the top bits for the
      // lead byte. For 0x20AC, n is 3: the loop stores AC and then 82, cp shrinks to 2, and the
      // lead becomes E2.
      for (std::size_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
      }
      out[0] = static_cast<char>(kLead[n] | cp);
    }
    put(out, n);
  }
  void flush() {
    if (m_used != 0) m_os.write(m_block, static_cast<std::streamsize>(m_used));
    m_used = 0;
  }

 private:
  TraceOStream& m_os;
  char m_block[128];
  std::size_t m_used = 0;
};

// A byte range; `zeroTerminated` means it ends at the first zero unit instead.
struct Input {
  const unsigned char* pos;
  const unsigned char* end;  // unused when zeroTerminated
  bool zeroTerminated;

  bool atEnd(std::size_t unit) const {
    if (zeroTerminated) {
      // All bytes of the unit must be zero. In UCS-2 the bytes 00 41 are a character and not the
      // end, so a terminated UCS-2 string needs two zero bytes.
      for (std::size_t i = 0; i < unit; ++i) {
        if (pos[i] != 0) return false;
      }
      return true;
    }
    // Fewer bytes than one unit count as the end: five bytes of UCS-2 give two characters, and the
    // fifth byte is dropped.
    return static_cast<std::size_t>(end - pos) < unit;
  }
  // Bytes left before the end; for a terminated string, the bytes up to the
  // terminator within the next `want` (a terminator stops a sequence early).
  std::size_t available(std::size_t want) const {
    // This may be more than `want`; callers only test whether it is at least the length they need.
    if (!zeroTerminated) return static_cast<std::size_t>(end - pos);
    std::size_t n = 0;
    while (n < want && pos[n] != 0) ++n;
    return n;
  }
};

// Decodes one CESU-8 sequence; false when it is cut short or malformed.
bool decodeCesu8Sequence(Input& in, std::uint32_t& cp) {
  // The caller must have checked atEnd(1), since the lead byte is read unconditionally. The
  // position moves only on success; after a failure `cp` may hold a partial value.
  const unsigned char lead = in.pos[0];
  std::size_t length;
  if (lead < 0x80) {
    length = 1;
    cp = lead;
  } else if (lead < 0xC0) {
    // 0x80 to 0xBF are continuation bytes and cannot begin a sequence.
    return false;
  } else if (lead < 0xE0) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead < 0xF8) {
    length = 4;
    cp = lead & 0x07;
  } else if (lead < 0xFC) {
    length = 5;
    cp = lead & 0x03;
  } else if (lead < 0xFE) {
    length = 6;
    cp = lead & 0x01;
  } else {
    return false;
  }
  // Has to come before the loop, which reads up to pos[length - 1] without looking at the end of
  // the input.
  if (in.available(length) < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    if ((in.pos[i] & 0xC0) != 0x80) return false;
    // Each continuation byte adds six low bits: for C3 A9 the lead gives 3, and 3 << 6 | 0x29 is
    // 0xE9.
    cp = (cp << 6) | (in.pos[i] & 0x3F);
  }
  in.pos += length;
  return true;
}

// Reads one character of `encoding` into `cp`; false ends the conversion.
bool nextCharacter(TROBIX_StringEncoding encoding, Input& in, std::uint32_t& cp) {
  switch (encoding) {
    case TROBIX_StringEncodingType::Ascii:
      cp = *in.pos++;
      return true;
    case TROBIX_StringEncodingType::UCS2:
      // The high byte comes first here; the swapped form below differs only in which byte is
      // shifted. The two bytes are known to exist because writeConverted tests atEnd with a unit
      // of 2.
      cp = static_cast<std::uint32_t>(in.pos[0] << 8 | in.pos[1]);
      in.pos += 2;
      return true;
    case TROBIX_StringEncodingType::UCS2Swapped:
      cp = static_cast<std::uint32_t>(in.pos[1] << 8 | in.pos[0]);
      in.pos += 2;
      return true;
    // Only CESU-8 gets here, because the operators write UTF-8 themselves and turn away whatever
    // convertible rejects.
    default: {
      const unsigned char* start = in.pos;
      if (!decodeCesu8Sequence(in, cp)) return false;
      if (::support::UC::isLowSurrogate(cp)) return false;  // low surrogate alone
      if (!::support::UC::isHighSurrogate(cp)) return true;
      std::uint32_t low;
      // The atEnd test must stay first, since decoding reads a lead byte at once. A high half
      // followed by the end, by a malformed sequence or by anything but a low half ends the
      // conversion.
      if (in.atEnd(1) || !decodeCesu8Sequence(in, low) || !::support::UC::isLowSurrogate(low)) {
        // The first half was already consumed, so the position goes back: a pair is taken whole or
        // not at all.
        in.pos = start;
        return false;
      }
      // CESU-8 spells a character above 0xFFFF as two three-byte halves: ED A0 BD ED B8 80 decodes
      // to D83D and DE00, which make U+1F600, and this leaves as the four UTF-8 bytes F0 9F 98 80.
      cp = ::support::UC::combineSurrogates(cp, low);
      return true;
    }
  }
}

// Converts Ascii, UCS-2 (either order) or CESU-8 to UTF-8. The conversion
// ends at the end of the input, at a malformed or cut sequence, at an odd
// last byte of UCS-2, or after `maxlength` characters (then "..." follows
// when characters remain).
void writeConverted(TraceOStream& os, TROBIX_StringEncoding encoding, const char* str, std::size_t size,
                    bool zeroTerminated, std::size_t maxlength) {
  const std::size_t unit =
      encoding == TROBIX_StringEncodingType::UCS2 || encoding == TROBIX_StringEncodingType::UCS2Swapped ? 2 : 1;
  Input in{reinterpret_cast<const unsigned char*>(str), reinterpret_cast<const unsigned char*>(str) + size,
           zeroTerminated};
  BlockWriter out(os);
  std::size_t count = 0;
  while (!in.atEnd(unit)) {
    // Tested only after atEnd has found more input, so with a limit of 3 "abc" stays "abc" and
    // "abcd" becomes "abc...". The limit counts characters, not bytes, and 0 means no limit.
    if (maxlength != 0 && count == maxlength) {
      out.put("...", 3);
      return;
    }
    std::uint32_t cp;
    if (!nextCharacter(encoding, in, cp)) return;
    out.putCodePoint(cp);
    ++count;
  }
}

// UTF-8 is absent on purpose of the order in the operators, which handle it before they ask. An
// encoding added here also needs its case in nextCharacter, or it would be decoded as CESU-8.
bool convertible(TROBIX_StringEncoding encoding) {
  return encoding == TROBIX_StringEncodingType::Ascii || encoding == TROBIX_StringEncodingType::UCS2 ||
         encoding == TROBIX_StringEncodingType::UCS2Swapped || encoding == TROBIX_StringEncodingType::CESU8;
}

TraceOStream& writeUnsupported(TraceOStream& os, TROBIX_StringEncoding encoding) {
  return os << "*** UNSUPPORTED ENCODING(" << static_cast<int>(encoding) << ") ***";
}

// Takes an int so that a byte-sized code is printed as a number and not as a character.
TraceOStream& writeInvalid(TraceOStream& os, int value) { return os << "INVALID(" << value << ")"; }

// Adds each digit to the character already in the field, so the field must hold '0' characters
// beforehand. It works from the right: 7 in width 2 gives "07", and digits beyond the width are
// dropped.
void putDigits(char* field, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    field[i] = static_cast<char>(field[i] + value % 10);
    value /= 10;
  }
}

TraceOStream& writeTimestamp(TraceOStream& os, const timeval& tv, const tm& t) {
  char text[] = "0000-00-00 00:00:00.000000";
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024 and 01. The offsets
  // below skip the separators already in the template.
  putDigits(text, static_cast<unsigned>(t.tm_year + 1900), 4);
  putDigits(text + 5, static_cast<unsigned>(t.tm_mon + 1), 2);
  putDigits(text + 8, static_cast<unsigned>(t.tm_mday), 2);
  putDigits(text + 11, static_cast<unsigned>(t.tm_hour), 2);
  putDigits(text + 14, static_cast<unsigned>(t.tm_min), 2);
  putDigits(text + 17, static_cast<unsigned>(t.tm_sec), 2);
  putDigits(text + 20, static_cast<unsigned>(tv.tv_usec), 6);
  return os.write(text, 26);
}

// The position is the type code, and null forms use the same table after 128 is subtracted.
// Inserting or reordering a name would mislabel the codes behind it.
const char* const kTypeNames[36] = {
    "NULL",     "TINYINT",  "SMALLINT",  "INT",        "BIGINT",       "DECIMAL",       "REAL",
    "DOUBLE",   "CHAR",     "VARCHAR1",  "NCHAR",      "NVARCHAR",     "BINARY",        "VARBINARY",
    "DATE",     "TIME",     "TIMESTAMP", "TIME_TZ",    "TIME_LTZ",     "TIMESTAMP_TZ",  "TIMESTAMP_LTZ",
    "INTERVAL_YM", "INTERVAL_DS", "ROWID", "UROWID",   "CLOB",         "NCLOB",         "BLOB",
    "BOOLEAN",  "STRING",   "NSTRING",   "LOCATOR",    "NLOCATOR",     "BSTRING",       "DECIMAL_DIGIT_ARRAY",
    "VARCHAR2",
};

// Upper and lower case are different types: 'D' is DATE while 'd' is DOUBLE. For a letter without
// a name the caller prints the number instead.
const char* attributeTypeName(unsigned char letter) {
  switch (letter) {
    case '@': return "LONGDATE";
    case 'A': return "ALPHANUM";
    case 'B': return "FIXED";
    case 'C': return "FIXEDSTRING";
    case 'D': return "DATE";
    case 'E': return "UNITDECFLOAT";
    case 'F': return "FLOAT";
    case 'I': return "INT";
    case 'L': return "SDFLOAT";
    case 'M': return "DECIMAL_FLOAT";
    case 'R': return "RAW";
    case 'S': return "STRING";
    case 'T': return "TEXT_OLD";
    case 'V': return "TEXT";
    case 'd': return "DOUBLE";
    case 'e': return "DAYDATE";
    case 's': return "SECONDDATE";
    case 't': return "TIME";
    case 'u': return "SECONDTIME";
    default: return nullptr;
  }
}

// The name of a code outside the null forms, or null for a code without one.
const char* typeCodeName(unsigned char code) {
  if (code < 36) return kTypeNames[code];
  switch (code) {
    case 45: return "TABLE";
    case 51: return "TEXT";
    case 52: return "SHORTTEXT";
    case 53: return "BINTEXT";
    case 55: return "ALPHANUM";
    case 61: return "LONGDATE";
    case 62: return "SECONDDATE";
    case 63: return "DAYDATE";
    case 64: return "SECONDTIME";
    case 74: return "GEOMETRY";
    case 75: return "POINT";
    default: return nullptr;
  }
}

}  // namespace

namespace internal {

void settrace_ts(trace_ts& ts) {
  // Seconds and microseconds come from one reading, so the fraction printed later belongs to the
  // same instant as the local time derived from it.
  gettimeofday(&ts.tv, nullptr);
  const time_t seconds = ts.tv.tv_sec;
  localtime_r(&seconds, &ts.tmval);
  ts.isset = true;
}

}  // namespace internal

TraceOStream& operator<<(TraceOStream& os, const traceencodedstring& s) {
  if (s.str == nullptr) return os << "(null)";
  const bool terminated = s.size == traceencodedstring::kZeroTerminated;
  // The output is UTF-8 already, so these bytes go out unchanged and maxlength is not applied; it
  // limits only the converted encodings.
  if (s.encoding == TROBIX_StringEncodingType::UTF8) {
    return os.write(s.str, static_cast<std::streamsize>(terminated ? std::strlen(s.str) : s.size));
  }
  if (!convertible(s.encoding)) return writeUnsupported(os, s.encoding);
  // For a terminated string the size is a marker and not a length, so 0 is passed to keep it out
  // of the end pointer's arithmetic.
  writeConverted(os, s.encoding, s.str, terminated ? 0 : s.size, terminated, s.maxlength);
  return os;
}

TraceOStream& operator<<(TraceOStream& os, const trobix_traceencodedstring& s) {
  if (s.str == nullptr) return os << "(null)";
  const bool terminated = s.size == trobix_traceencodedstring::kZeroTerminated;
  // Other negative lengths (null value, unknown length) carry no text length.
  if (!terminated && s.size < 0) return os << "*** INVALID LENGTH(" << static_cast<long long>(s.size) << ") ***";
  // Ascii is also written byte for byte here, whereas the operator above converts it: there a byte
  // E9 becomes C3 A9, here it stays E9.
  if (s.encoding == TROBIX_StringEncodingType::UTF8 || s.encoding == TROBIX_StringEncodingType::Ascii) {
    return os.write(s.str, terminated ? static_cast<std::streamsize>(std::strlen(s.str)) : s.size);
  }
  if (!convertible(s.encoding)) return writeUnsupported(os, s.encoding);
  writeConverted(os, s.encoding, s.str, terminated ? 0 : static_cast<std::size_t>(s.size), terminated, s.maxlength);
  return os;
}

TraceOStream& operator<<(TraceOStream& os, const tracehex& h) {
  const unsigned char* p = static_cast<const unsigned char*>(h.ptr);
  // Its destructor writes the remaining digits when the operator returns, ahead of whatever the
  // caller streams next. A size of 0 writes nothing and never reads the pointer.
  BlockWriter out(os);
  for (std::size_t i = 0; i < h.size; ++i) {
    const char digits[2] = {kHexDigits[p[i] >> 4], kHexDigits[p[i] & 0x0F]};
    out.put(digits, 2);
  }
  return os;
}

TraceOStream& operator<<(TraceOStream& os, const tracebuffer& b) {
  const unsigned char* p = static_cast<const unsigned char*>(b.ptr);
  for (std::size_t offset = 0; offset < b.size; offset += 16) {
    const std::size_t group = b.size - offset < 16 ? b.size - offset : 16;
    // Columns 0 to 6 hold the offset, 8 to 54 the hex pairs and 56 to 71 the characters, with bars
    // at 7, 55 and 72. The rest stays blank, so a short last group still lines up.
    char line[80];
    std::memset(line, ' ', sizeof(line));
    std::size_t value = offset;
    // Writes the offset in hex from the right without leading zeros: 32 puts '0' in column 6 and
    // '2' in column 5. Offset 0 never enters the loop and gets its digit below.
    for (int column = 6; column >= 0 && value != 0; --column) {
      line[column] = kHexDigits[value & 0x0F];
      value >>= 4;
    }
    if (offset == 0) line[6] = '0';
    line[7] = '|';
    for (std::size_t i = 0; i < group; ++i) {
      const unsigned char byte = p[offset + i];
      line[8 + 3 * i] = kHexDigits[byte >> 4];
      line[9 + 3 * i] = kHexDigits[byte & 0x0F];
      line[56 + i] = byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : '.';
    }
    line[55] = '|';
    line[72] = '|';
    for (std::size_t i = 0; i < b.padding; ++i) os.put(' ');
    os.write(line, sizeof(line));
    os.put('\n');
    os.flush();
  }
  return os;
}

TraceOStream& operator<<(TraceOStream& os, const tracepointer& p) { return os << "[" << p.ptr << "]"; }

TraceOStream& operator<<(TraceOStream& os, const internal::trace_ts& ts) {
  // A timestamp that was never set prints nothing at all, not a row of zeros.
  if (!ts.isset) return os;
  return writeTimestamp(os, ts.tv, ts.tmval);
}

TraceOStream& operator<<(TraceOStream& os, const internal::currenttime_print&) {
  // The clock is read when the value is streamed, not when the print object is made.
  internal::trace_ts now;
  internal::settrace_ts(now);
  return os << now;
}

TraceOStream& operator<<(TraceOStream& os, const Communication::Protocol::DataTypeCodeType& type) {
  const unsigned char code = type.getByte();
  // 128 to 163 are the null forms of the table's codes: 131 - 128 is 3, printed as INT_NULL.
  if (code >= 128 && code < 164) return os << kTypeNames[code - 128] << "_NULL";
  const char* name = typeCodeName(code);
  if (name == nullptr) return writeInvalid(os, code);
  return os << name;
}

TraceOStream& operator<<(TraceOStream& os, const Communication::Protocol::PartitionParameterInfo& info) {
  os << info.parameterIndex << ": ";
  // Function 1 with type 'D' prints YEAR(DATE) after the index. Any other function value leaves
  // `opening` null, and the type then stands without parentheses.
  const char* opening = info.parameterFunction == 1 ? "YEAR(" : info.parameterFunction == 2 ? "MONTH(" : nullptr;
  if (opening != nullptr) os << opening;
  const char* name = attributeTypeName(info.attributeType);
  if (name != nullptr) {
    os << name;
  } else {
    writeInvalid(os, info.attributeType);
  }
  if (opening != nullptr) os << ")";
  return os;
}

TraceOStream& operator<<(TraceOStream& os, TROBIX_Retcode rc) {
  // Without a default, compilers can warn about an enumerator that has no case; values outside the
  // list fall through to the number below.
  switch (rc) {
    case TROBIX_OK: return os << "TROBIX_OK";
    case TROBIX_NOT_OK: return os << "TROBIX_NOT_OK";
    case TROBIX_DATA_TRUNC: return os << "TROBIX_DATA_TRUNC";
    case TROBIX_OVERFLOW: return os << "TROBIX_OVERFLOW";
    case TROBIX_SUCCESS_WITH_INFO: return os << "TROBIX_SUCCESS_WITH_INFO";
    case TROBIX_BUFFER_FULL: return os << "TROBIX_BUFFER_FULL";
    case TROBIX_NEED_DATA: return os << "TROBIX_NEED_DATA";
    case TROBIX_NO_DATA_FOUND: return os << "TROBIX_NO_DATA_FOUND";
    case TROBIX_INVALID_OBJECT: return os << "TROBIX_INVALID_OBJECT";
  }
  return writeInvalid(os, static_cast<int>(rc));
}

}  // namespace TROBIX
