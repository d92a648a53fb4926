/*
 * Writes bound parameter values and SQL texts to the SQL trace in readable form without exposing
 * secrets. A parameter line is built left to right: fixed-width columns first, then the indicator,
 * whose writer decides whether a value may follow, and last the value, whose byte length is worked
 * out from the indicator, the binding and the return code. A masked line stops before either the
 * indicator or the data is looked at. SQL texts take a separate path: a masking search cuts them
 * into pieces, and literals that must stay hidden come out as the mask. Nothing is kept between
 * calls.
 */
#include "Interfaces/TROBIX/impl/statement/ParameterTrace.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "api/Communication/Protocol/SqlTextMask.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

namespace {

constexpr std::size_t kDisplayLimit = 64;  // characters or bytes of a value shown
constexpr char kMask[] = "***";

// `text` left-aligned in a field of `width` (longer text is not cut).
void padded(TraceOStream& os, const char* text, std::size_t width) {
  // The count runs on from the text into the blanks, so "INT4" in a field of 10 gets six blanks,
  // while text of the full width or more gets none and pushes later columns right.
  std::size_t n = 0;
  for (; text[n] != '\0'; ++n) os << text[n];
  for (; n < width; ++n) os << ' ';
}

void padded(TraceOStream& os, long long value, std::size_t width) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters and the terminator, so 24
  // bytes are enough.
  char text[24];
  std::snprintf(text, sizeof text, "%lld", value);
  padded(os, text, width);
}

template <class T>
T valueAt(const unsigned char* data) {
  // Copied rather than read through a cast pointer, because a value inside an application's row
  // need not be aligned for T.
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

bool isOneByteText(TROBIX_HostType type) {
  return type == TROBIX_HOSTTYPE_ASCII || type == TROBIX_HOSTTYPE_UTF8 || type == TROBIX_HOSTTYPE_CESU8;
}

bool isTwoByteText(TROBIX_HostType type) {
  return type == TROBIX_HOSTTYPE_UCS2_BE || type == TROBIX_HOSTTYPE_UCS2_LE || type == TROBIX_HOSTTYPE_UTF16_BE ||
         type == TROBIX_HOSTTYPE_UTF16_LE;
}

// The byte length up to the first zero unit of `unit` bytes, examining the
// units that lie within `limit` bytes (limit 0: at most 2^30 units; none
// found there gives 0x7FFFFFFF for two-byte units, the C string length for
// one-byte units). A unit cut by the end of the buffer is not read: its
// second byte is not the application's.
TROBIX_Length terminated(const unsigned char* data, TROBIX_Length limit, int unit) {
  if (data == nullptr) return 0;
  if (unit == 1) {
    // Without a limit nothing bounds the search, so the caller must have a zero byte in the
    // buffer.
    if (limit == 0) return static_cast<TROBIX_Length>(std::strlen(reinterpret_cast<const char*>(data)));
    const void* zero = std::memchr(data, 0, static_cast<std::size_t>(limit));
    return zero == nullptr ? limit : static_cast<const unsigned char*>(zero) - data;
  }
  // An odd limit rounds down to whole units: with 5 bytes, two units are examined and the fifth
  // byte is left alone. If neither unit is zero, the full 5 is still returned.
  const TROBIX_Length units = limit > 0 ? limit / 2 : (TROBIX_Length{1} << 30);
  for (TROBIX_Length i = 0; i < units; ++i) {
    if (data[2 * i] == 0 && data[2 * i + 1] == 0) {
      if (limit == 0 && i == units - 1) break;
      return 2 * i;
    }
  }
  return limit > 0 ? limit : 0x7FFFFFFF;
}

// The byte length of the value at `data` under `indicator` (null: none).
TROBIX_Length valueLength(const Parameter& p, const unsigned char* data, const TROBIX_Length* indicator) {
  const TROBIX_HostType type = p.m_hosttype;
  if (type == TROBIX_HOSTTYPE_BINARY) {
    // Binary data has no terminator, so only a count can shorten it: without an indicator the
    // whole bound size is shown, and a negative indicator shows no bytes.
    if (indicator == nullptr) return p.m_byteslength;
    return *indicator >= 0 ? *indicator : 0;
  }
  const int unit = isOneByteText(type) ? 1 : isTwoByteText(type) ? 2 : 0;
  // Types outside the two text groups take the element size of the binding, whatever the indicator
  // says.
  if (unit == 0) return p.getBytesLength();
  // An indicator outranks the terminator flag of the binding. A count is taken as it is, -3 asks
  // for a search within the bound size, and any other negative value gives an empty text.
  if (indicator != nullptr) {
    if (*indicator >= 0) return *indicator;
    if (*indicator != -3) return 0;
    return terminated(data, p.m_byteslength, unit);
  }
  // With no indicator, the flag alone decides between searching for a zero unit and taking the
  // full bound size.
  return p.m_terminate ? terminated(data, p.m_byteslength, unit) : p.m_byteslength;
}

// writeValue calls this only for the six types listed, so Unknown does not reach its output.
TROBIX_StringEncoding textEncoding(TROBIX_HostType type) {
  switch (type) {
    case TROBIX_HOSTTYPE_ASCII: return TROBIX_StringEncodingType::Ascii;
    case TROBIX_HOSTTYPE_UTF8: return TROBIX_StringEncodingType::UTF8;
    case TROBIX_HOSTTYPE_UCS2_BE: return TROBIX_StringEncodingType::UCS2BE;
    case TROBIX_HOSTTYPE_UCS2_LE: return TROBIX_StringEncodingType::UCS2LE;
    case TROBIX_HOSTTYPE_UCS4_BE: return TROBIX_StringEncodingType::UCS4BE;
    case TROBIX_HOSTTYPE_UCS4_LE: return TROBIX_StringEncodingType::UCS4LE;
    default: return TROBIX_StringEncodingType::Unknown;
  }
}

// The precision in the format sets a minimum number of digits, filled with zeros: year 987, month
// 3, day 5 gives "0987-03-05".
void writeDate(TraceOStream& os, const SQL_DATE_STRUCT& d) {
  char text[48];
  std::snprintf(text, sizeof text, "%.04d-%.02d-%.02d", d.year, d.month, d.day);
  os << text;
}

// The value of the record's row, after the blank that follows the indicator.
void writeValue(TraceOStream& os, const TraceParameterData& v, const TROBIX_Length* indicator) {
  const Parameter& p = *v.parameter;
  // A value handed over apart from the binding wins; otherwise the address is worked out from the
  // binding, the row offset and the row size.
  const unsigned char* data = v.data != nullptr ? static_cast<const unsigned char*>(v.data)
                                                : Conversion::impl::rowData(p, v.offset, v.rowsize);
  if (data == nullptr) {
    os << "NULL POINTER";
    return;
  }
  // After truncation the indicator may tell the length of the whole value, which is more than the
  // buffer holds. The element size is used instead, so that reading stays within the buffer.
  const TROBIX_Length length = v.rc == TROBIX_DATA_TRUNC ? p.getBytesLength() : valueLength(p, data, indicator);
  // A negative length must become 0 before the conversion, or it would turn into a huge unsigned
  // size.
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  switch (p.m_hosttype) {
    case TROBIX_HOSTTYPE_BINARY:
      // The cut to kDisplayLimit happens before formatting: of a 200-byte value, 64 bytes are read
      // and shown.
      os << tracehex(data, size < kDisplayLimit ? size : kDisplayLimit);
      return;
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE:
      os << "'"
         << traceencodedstring(textEncoding(p.m_hosttype), reinterpret_cast<const char*>(data), size)
                .setlength(kDisplayLimit)
         << "'";
      return;
    case TROBIX_HOSTTYPE_UINT1:
    case TROBIX_HOSTTYPE_INT1:
      os << static_cast<unsigned long long>(data[0]);
      return;
    case TROBIX_HOSTTYPE_UINT2: os << static_cast<unsigned long long>(valueAt<std::uint16_t>(data)); return;
    case TROBIX_HOSTTYPE_UINT4: os << static_cast<unsigned long long>(valueAt<std::uint32_t>(data)); return;
    case TROBIX_HOSTTYPE_UINT8: os << static_cast<unsigned long long>(valueAt<std::uint64_t>(data)); return;
    case TROBIX_HOSTTYPE_INT2: os << static_cast<long long>(valueAt<std::int16_t>(data)); return;
    case TROBIX_HOSTTYPE_INT4: os << static_cast<long long>(valueAt<std::int32_t>(data)); return;
    case TROBIX_HOSTTYPE_INT8: os << static_cast<long long>(valueAt<std::int64_t>(data)); return;
    case TROBIX_HOSTTYPE_DOUBLE: os << valueAt<double>(data); return;
    case TROBIX_HOSTTYPE_FLOAT: os << static_cast<double>(valueAt<float>(data)); return;
    case TROBIX_HOSTTYPE_ODBCDATE: writeDate(os, valueAt<SQL_DATE_STRUCT>(data)); return;
    case TROBIX_HOSTTYPE_ODBCTIME: {
      const SQL_TIME_STRUCT t = valueAt<SQL_TIME_STRUCT>(data);
      char text[48];
      std::snprintf(text, sizeof text, "%.02d:%.02d:%.02d", t.hour, t.minute, t.second);
      os << text;
      return;
    }
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP: {
      const SQL_TIMESTAMP_STRUCT t = valueAt<SQL_TIMESTAMP_STRUCT>(data);
      char text[96];
      // The fraction is filled to nine digits, so that its place value stays readable: 5000000 is
      // written as "005000000".
      std::snprintf(text, sizeof text, "%.04d-%.02d-%.02d %.02d:%.02d:%.02d.%.09d", t.year, t.month, t.day, t.hour,
                    t.minute, t.second, static_cast<int>(t.fraction));
      os << text;
      return;
    }
    case TROBIX_HOSTTYPE_ODBCNUMERIC: os << valueAt<SQL_NUMERIC_STRUCT>(data); return;
    case TROBIX_HOSTTYPE_BLOB:
    case TROBIX_HOSTTYPE_ASCII_CLOB:
    case TROBIX_HOSTTYPE_UTF8_CLOB:
    case TROBIX_HOSTTYPE_UCS2_BE_CLOB:
    case TROBIX_HOSTTYPE_UCS2_LE_CLOB: {
      // The structure is copied to an aligned local, and the formatter gets the address of that
      // copy, which lives until the line is written.
      const LOBData lob = valueAt<LOBData>(data);
      os << TraceLOBData(&lob);
      return;
    }
    case TROBIX_HOSTTYPE_DECIMAL:
      os << "PDEC(length=" << static_cast<long long>(length) << ",val=" << tracehex(data, size) << ")";
      return;
    case TROBIX_HOSTTYPE_DECFLOAT_IBM:
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
      os << "DECFLOAT(length=" << static_cast<long long>(length) << ",val=" << tracehex(data, size) << ")";
      return;
    default:
      os << "*** NOT IMPLEMENTED ***";
      return;
  }
}

// The indicator field of an input value; false ends the line after it.
bool writeInputIndicator(TraceOStream& os, TROBIX_HostType type, TROBIX_Length v) {
  // Same width as the INDICATOR column of the header. Words that end the line need no padding,
  // since no column follows them.
  constexpr std::size_t w = 13;
  // For decimals a non-negative indicator is no byte count but a code for precision and scale,
  // marked by the bit 0x40000000, so these are handled apart from the other types.
  if (type == TROBIX_HOSTTYPE_DECIMAL) {
    switch (v) {
      case -5: os << "DEFAULT"; return false;
      case -2: os << "DATA AT EXEC"; return false;
      case -1: os << "NULL"; return false;
      case -6: os << "IGNORE"; return false;
      default: break;
    }
    // Values below -100 carry a length announced for data that comes later: -110 is shown as 10.
    // The data is not in the buffer yet, so the line ends here.
    if (v < -100) {
      padded(os, -100 - v, w);
      return false;
    }
    // Reached by the remaining negative values, including -3, which has no word for decimals, and
    // by plain counts such as 4, which lack the marker bit. A count is still followed by the
    // value; a negative number ends the line.
    if (v < 0 || (v & 0x40000000) == 0) {
      padded(os, v, w);
      os << " ***INVALID INDICATOR***";
      return v >= 0;
    }
    char text[32];
    // The marker bit alone does not make a valid code: if the check fails, "(-1, -1)" is written
    // in place of decoded numbers.
    const bool coded = isDecimalLengthCode(v);
    std::snprintf(text, sizeof text, "(%d, %d)", coded ? static_cast<int>(decimalCodePrecision(v)) : -1,
                  coded ? static_cast<int>(decimalCodeScale(v)) : -1);
    padded(os, text, w);
    return true;
  }
  switch (v) {
    case -8: os << "LOB COPY"; return true;
    case -6: os << "IGNORE"; return false;
    case -5: os << "DEFAULT"; return false;
    case -2: os << "DATA AT EXEC"; return false;
    case -1: os << "NULL"; return false;
    case -3: padded(os, "NTS", w); return true;
    default: break;
  }
  // As for decimals, the announced length is recovered from the offset: -105 gives 5, and no value
  // follows.
  if (v < -100) {
    padded(os, -100 - v, w);
    return false;
  }
  padded(os, v, w);
  // Zero counts as valid: the line goes on and shows an empty value.
  if (v >= 0) return true;
  os << " ***INVALID INDICATOR***";
  return false;
}

// The indicator field of an output value; false ends the line after it.
bool writeOutputIndicator(TraceOStream& os, TROBIX_Retcode rc, TROBIX_Length v) {
  constexpr std::size_t w = 13;
  // With any other return code the indicator and buffer cannot be relied on to hold a result, so
  // neither is shown.
  if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) {
    padded(os, "N/A", w);
    return false;
  }
  switch (v) {
    // These two words leave the value in place, so they are padded to keep the DATA column
    // aligned; NULL has nothing after it.
    case -4: padded(os, "NO TOTAL", w); return true;
    case -1: os << "NULL"; return false;
    case -7: padded(os, "KEEPALIVE", w); return true;
    default: break;
  }
  padded(os, v, w);
  if (v >= 0) return true;
  os << " ***INVALID INDICATOR***";
  return false;
}

}  // namespace

// Writes the columns in header order and returns early wherever the rest would be meaningless or
// must not be seen. The caller has to supply a non-null parameter and adds the line end itself.
TraceOStream& operator<<(TraceOStream& os, const TraceParameterData& v) {
  const Parameter& p = *v.parameter;
  padded(os, static_cast<long long>(v.index), 5);
  os << ' ';
  padded(os, hosttype_tostr(p.m_hosttype), 10);
  os << ' ';
  // An index without a binding has no flags, size or addresses to show, so the line ends after the
  // type.
  if (p.m_hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET) return os;
  os << (p.m_addrbound ? 'A' : ' ') << (p.m_terminate ? "T " : "  ");
  padded(os, static_cast<long long>(p.getBytesLength()), 13);
  os << ' ';
  // This has to come before the indicator is fetched, because the indicator would give away the
  // length of the secret.
  if (v.masked) return os << kMask;
  const TROBIX_Length* indicator =
      v.lengthindicator != nullptr ? v.lengthindicator : Conversion::impl::rowIndicator(p, v.offset, v.rowsize);
  // An input value can still be measured from its binding, so it goes on to writeValue. An output
  // value cannot be checked against a length, so its data is left out.
  if (indicator == nullptr) {
    padded(os, "NULL POINTER", 13);
    if (!v.input) {
      if (v.rc == TROBIX_DATA_TRUNC) os << " *** TRUNCATED ***";
      if (v.rc == TROBIX_OVERFLOW) os << " *** OVERFLOW ***";
      return os << " *** NO DATA TRACE (NO INDICATOR FOR LENGTH CHECK) ***";
    }
  } else if (!(v.input ? writeInputIndicator(os, p.m_hosttype, *indicator)
                       : writeOutputIndicator(os, v.rc, *indicator))) {
    return os;
  }
  os << ' ';
  writeValue(os, v, indicator);
  if (v.rc == TROBIX_DATA_TRUNC) os << " *** TRUNCATED ***";
  if (v.rc == TROBIX_OVERFLOW) os << " *** OVERFLOW ***";
  return os;
}

bool isSecretStatementText(const char* text, std::size_t length) {
  return Communication::Protocol::carriesSecret(text, length);
}

bool isSecretStatement(const EncodedString& sql) {
  const TROBIX_StringEncoding encoding = sql.encoding();
  if (encoding != TROBIX_StringEncodingType::Ascii && encoding != TROBIX_StringEncodingType::UTF8 &&
      encoding != TROBIX_StringEncodingType::CESU8)
    return true;
  return isSecretStatementText(sql.buffer(), sql.length() > 0 ? static_cast<std::size_t>(sql.length()) : 0);
}

namespace {

// Bytes per unit of the encodings the trace converts (two for UCS-2, one
// for the others); 0 for those it writes no text of at all.
std::size_t unitSize(TROBIX_StringEncoding encoding) {
  switch (encoding) {
    case TROBIX_StringEncodingType::UCS2BE:
    case TROBIX_StringEncodingType::UCS2LE: return 2;
    case TROBIX_StringEncodingType::UTF16BE:
    case TROBIX_StringEncodingType::UTF16LE:
    case TROBIX_StringEncodingType::UCS4BE:
    case TROBIX_StringEncodingType::UCS4LE: return 0;
    default: return 1;
  }
}

// Only asked about two-byte units, since the other sizes are dealt with earlier; false therefore
// means UCS2LE.
bool bigEndian(TROBIX_StringEncoding encoding) {
  return encoding == TROBIX_StringEncodingType::UCS2BE;
}

}  // namespace

// The result points to the caller's `out`, which refers to the text without copying it, so both
// must outlive its use. When null is returned, `out` is left unchanged.
const TracedSqlText* tracedSql(TROBIX_StringEncoding encoding, const char* text, TROBIX_Length length,
                               TracedSqlText& out) {
  if (length < 0 && length != -3) return nullptr;
  std::size_t size = static_cast<std::size_t>(length);
  if (length == -3) {
    const std::size_t unit = unitSize(encoding);
    size = 0;
    // Each round tests one unit and then adds its size, so the terminator is counted as well and
    // taken off below: "ab" with its zero byte reaches 3 and ends as 2. A null text, or an
    // encoding of unit size 0, yields 0.
    for (bool zero = false; text != nullptr && !zero; size += unit) {
      zero = true;
      for (std::size_t b = 0; b < unit; ++b) zero = zero && text[size + b] == '\0';
    }
    size = size == 0 ? 0 : size - unit;
  }
  out = TracedSqlText{encoding, text, size};
  return &out;
}

TraceOStream& operator<<(TraceOStream& os, const TracedSqlText& sql) {
  namespace P = Communication::Protocol;
  const std::size_t unit = unitSize(sql.encoding);
  if (sql.text == nullptr || unit == 0) return os << traceencodedstring(sql.encoding, sql.text, sql.size);
  if (unit == 1) {
    P::writeMaskedSql(sql.text, sql.size, [&](const char* piece, std::size_t size) {
      // The mask is recognised by its address, not its characters, so a statement that happens to
      // contain the same characters is still written as text.
      if (piece == P::kSqlValueMask)
        os << kMask;
      else
        os << traceencodedstring(sql.encoding, piece, size);
    });
    return os;
  }
  // The units narrowed to one byte each (any unit beyond ASCII to a byte
  // that continues a name), so that a literal's bounds found in the copy
  // are unit indexes of the text; the text itself is written in pieces cut
  // at those ASCII bounds, never inside a character.
  const std::size_t units = sql.size / unit;
  std::string narrow;
  try {
    narrow.resize(units);
  } catch (const std::bad_alloc&) {
    // A text that cannot be searched is not written: it may hold a password.
    return os << kMask;
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(sql.text);
  const bool big = bigEndian(sql.encoding);
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t value = 0;
    for (std::size_t b = 0; b < unit; ++b) {
      // Picks the most significant byte first in either byte order: the little-endian bytes 41 00
      // are read as 00, then 41, giving 0x0041, the letter A.
      const unsigned char byte = bytes[i * unit + (big ? b : unit - 1 - b)];
      value = value << 8 | byte;
    }
    narrow[i] = value < 0x80 ? static_cast<char>(value) : static_cast<char>(0x80);
  }
  // A byte past the last whole unit is no character: it is not written.
  P::writeMaskedSql(narrow.data(), units, [&](const char* piece, std::size_t size) {
    // The mask must be told apart first, because it does not point into `narrow` and an offset
    // taken from it would be meaningless. For other pieces the index is scaled back to bytes:
    // index 4 and size 3 in two-byte units select bytes 8 to 13 of the original.
    if (piece == P::kSqlValueMask)
      os << kMask;
    else
      os << traceencodedstring(sql.encoding, sql.text + static_cast<std::size_t>(piece - narrow.data()) * unit,
                               size * unit);
  });
  return os;
}

}  // namespace TROBIX
