#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"

// Host text into the parameters part as CESU-8, the wire's character
// encoding. The text is walked twice, to measure and to write, so that the
// header with its final length precedes the data without a copy.

namespace TROBIX {
namespace Conversion {

using namespace Communication::Protocol;

namespace {

// Return codes of error 21, as the character converters name them.
constexpr int kSourceExhausted = 1;  // a code unit or sequence cut by the end
constexpr int kSourceCorrupted = 2;  // bytes that are no character

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::uint64_t kMaxValueLength = 0x7FFFFFFF;
constexpr unsigned char kLength2Bytes = 246;
constexpr unsigned char kLength4Bytes = 247;
constexpr std::uint64_t kMaxInlineLength = 245;

// Reads one character of encoding N at p (before end): its value and byte
// count, or 0 with `failure` set when the bytes are no character. A UCS-2
// surrogate pair is one character (CESU-8 writes it as its two halves); a
// half without its partner, in UCS-2, UCS-4 or UTF-8 (where CESU-8 handed
// in as UTF-8 is no UTF-8), would reach the server as text no reader takes
// back.
template <int N>
unsigned readCharacter(const unsigned char* p, const unsigned char* end, std::uint32_t& value, int& failure) {
  const std::size_t avail = static_cast<std::size_t>(end - p);
  if (N == 1) {
    value = p[0];
    return 1;
  }
  if (N == 2 || N == 3) {
    if (avail < 2) {
      failure = kSourceExhausted;
      return 0;
    }
    value = N == 2 ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    if (!::support::UC::isSurrogate(value)) return 2;
    if (::support::UC::isLowSurrogate(value)) {
      failure = kSourceCorrupted;
      return 0;
    }
    if (avail < 4) {
      failure = kSourceExhausted;
      return 0;
    }
    const std::uint32_t low = N == 2 ? (p[2] << 8 | p[3]) : (p[3] << 8 | p[2]);
    if (!::support::UC::isLowSurrogate(low)) {
      failure = kSourceCorrupted;
      return 0;
    }
    value = ::support::UC::combineSurrogates(value, low);
    return 4;
  }
  if (N == 8 || N == 9) {
    if (avail < 4) {
      failure = kSourceExhausted;
      return 0;
    }
    value = N == 8 ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                   : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
    if (value > kMaxCodePoint || ::support::UC::isSurrogate(value)) {
      failure = kSourceCorrupted;
      return 0;
    }
    return 4;
  }
  // UTF-8: a lead byte, then its continuation bytes; no overlong forms, no
  // surrogate code points and nothing beyond U+10FFFF.
  const unsigned char lead = p[0];
  unsigned size;
  std::uint32_t v;
  std::uint32_t minimum;
  if (lead < 0x80) {
    value = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, v = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, v = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, v = lead & 0x07, minimum = 0x10000;
  } else {
    failure = kSourceCorrupted;
    return 0;
  }
  if (avail < size) {
    failure = kSourceExhausted;
    return 0;
  }
  for (unsigned i = 1; i < size; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      failure = kSourceCorrupted;
      return 0;
    }
    v = v << 6 | (p[i] & 0x3F);
  }
  if (v < minimum || v > kMaxCodePoint || ::support::UC::isSurrogate(v)) {
    failure = kSourceCorrupted;
    return 0;
  }
  value = v;
  return size;
}

unsigned cesu8Length(std::uint32_t v) { return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 6; }

unsigned char* putThreeBytes(unsigned char* out, std::uint32_t v) {
  out[0] = static_cast<unsigned char>(0xE0 | v >> 12);
  out[1] = static_cast<unsigned char>(0x80 | (v >> 6 & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (v & 0x3F));
  return out + 3;
}

unsigned char* putCesu8(unsigned char* out, std::uint32_t v) {
  if (v < 0x80) {
    *out = static_cast<unsigned char>(v);
    return out + 1;
  }
  if (v < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | v >> 6);
    out[1] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    return out + 2;
  }
  if (v < ::support::UC::kFirstSupplementary) return putThreeBytes(out, v);
  out = putThreeBytes(out, ::support::UC::highSurrogateOf(v));
  return putThreeBytes(out, ::support::UC::lowSurrogateOf(v));
}

// The end of the ASCII run starting at p, eight bytes a step: in ASCII and
// UTF-8 host text such runs are most of the text, and each byte of them is
// its own CESU-8.
const unsigned char* asciiRunEnd(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

// The CESU-8 length of the text, or false with `failure` for text that is
// no character.
template <int N>
bool measure(const unsigned char* p, const unsigned char* end, std::uint64_t& length, int& failure) {
  length = 0;
  while (p < end) {
    if (N == 1 || N == 4) {
      const unsigned char* run = asciiRunEnd(p, end);
      length += static_cast<std::uint64_t>(run - p);
      p = run;
      if (p == end) break;
    }
    std::uint32_t v = 0;
    const unsigned n = readCharacter<N>(p, end, v, failure);
    if (n == 0) return false;
    length += cesu8Length(v);
    p += n;
  }
  return true;
}

// Writes the measured text, `length` bytes of CESU-8, at `out`. Text as
// long as its CESU-8 already is its CESU-8 and is copied: ASCII host text
// then has no byte above 0x7F, and UTF-8 no character beyond U+FFFF (each
// takes two bytes more), its other sequences being the only spelling the
// measure lets through, the one CESU-8 writes.
template <int N>
void writeCesu8(const unsigned char* p, const unsigned char* end, unsigned char* out, std::uint64_t length) {
  if ((N == 1 || N == 4) && length == static_cast<std::uint64_t>(end - p)) {
    if (length > 0) std::memcpy(out, p, static_cast<std::size_t>(length));
    return;
  }
  int failure = 0;
  while (p < end) {
    std::uint32_t v = 0;
    p += readCharacter<N>(p, end, v, failure);
    out = putCesu8(out, v);
  }
}

void storeLength32(unsigned char* at, std::uint32_t length) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(length >> (8 * i));
}

}  // namespace

template <int N>
TROBIX_Retcode Translator::addCharacterData(ParametersPart& datapart, TranslatorItem& citem, DataTypeCodeEnum type,
                                            const unsigned char* begin, const unsigned char* end, bool commitfield,
                                            bool reusedIndex, bool isDataAtExecute) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::addCharacterData");
  std::uint64_t length = 0;
  int failure = 0;
  if (!measure<N>(begin, end, length, failure)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CHARACTER_CONVERSION_FAILED_II, static_cast<int>(m_index),
                                     failure);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (length > kMaxValueLength) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_PACKET_EXHAUSTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const std::uint64_t room = datapart.isValid() ? datapart.getRemainingBytes() : 0;

  if (reusedIndex) {
    // A further piece of the value opened last: it goes right behind the
    // value's bytes, and the value's 32-bit length grows by it.
    if (datapart.m_rowOffset + length > room) return traceReturn(TROBIX_BUFFER_FULL, TROBIX_TRACE_FRAME);
    const std::uint64_t total = std::uint64_t{datapart.m_previouslength} + length;
    if (total > kMaxValueLength) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_PACKET_EXHAUSTED);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    unsigned char* row = datapart.getWriteData();
    storeLength32(row + datapart.m_previousrowoffset + 2, static_cast<std::uint32_t>(total));
    writeCesu8<N>(begin, end, row + datapart.m_rowOffset, length);
    datapart.m_previouslength = static_cast<unsigned>(total);
    datapart.m_rowOffset += static_cast<unsigned>(length);
    datapart.m_fieldsize = 0;
    datapart.m_fielddataoffset = 0;
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  }

  if (datapart.m_fieldsize != 0) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_index),
                                     hosttype_tostr(hostTypeOfEncoding(static_cast<TROBIX_StringEncodingType::Encoding>(N))),
                                     getDataTypeName());
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  unsigned char header[6] = {static_cast<unsigned char>(type), 0, 0, 0, 0, 0};
  unsigned headerLength = 1;
  std::uint64_t fieldSize = length;
  if (ParametersPart::isVariableLength(static_cast<std::uint8_t>(type))) {
    if (!isDataAtExecute && length <= kMaxInlineLength) {
      header[1] = static_cast<unsigned char>(length);
      headerLength = 2;
    } else if (!isDataAtExecute && length <= 0xFFFF) {
      header[1] = kLength2Bytes;
      header[2] = static_cast<unsigned char>(length);
      header[3] = static_cast<unsigned char>(length >> 8);
      headerLength = 4;
    } else {
      header[1] = kLength4Bytes;
      storeLength32(header + 2, static_cast<std::uint32_t>(length));
      headerLength = 6;
    }
  } else {
    // A fixed-size value (a BOOLEAN's one-byte text): the type's size, which
    // the text must not exceed.
    fieldSize = ParametersPart::fixedValueSize(static_cast<std::uint8_t>(type));
    if (length > fieldSize) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_index),
                                       hosttype_tostr(hostTypeOfEncoding(static_cast<TROBIX_StringEncodingType::Encoding>(N))),
                                     getDataTypeName());
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
  }
  if (datapart.m_rowOffset + headerLength + fieldSize > room) {
    datapart.m_fielddataoffset = 0;
    datapart.m_fieldsize = 0;
    return traceReturn(TROBIX_BUFFER_FULL, TROBIX_TRACE_FRAME);
  }
  unsigned char* field = datapart.getWriteData() + datapart.m_rowOffset;
  for (unsigned i = 0; i < headerLength; ++i) field[i] = header[i];
  writeCesu8<N>(begin, end, field + headerLength, length);
  datapart.m_previousrowoffset = datapart.m_rowOffset;
  datapart.m_previouslength = static_cast<unsigned>(length);
  datapart.m_fielddataoffset = headerLength;
  datapart.m_fieldsize = static_cast<unsigned>(fieldSize);
  if (commitfield) datapart.commitCurrentField();
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

#define TROBIX_CONVERSION_CHARACTER_INPUT(N)                                                              \
  template TROBIX_Retcode Translator::addCharacterData<N>(ParametersPart&, TranslatorItem&, DataTypeCodeEnum, \
                                                          const unsigned char*, const unsigned char*, bool, bool, \
                                                          bool) const;
TROBIX_CONVERSION_TEXT_ENCODINGS(TROBIX_CONVERSION_CHARACTER_INPUT)
#undef TROBIX_CONVERSION_CHARACTER_INPUT

TROBIX_Length ucs4_padlength(const unsigned char* data, TROBIX_Length length, unsigned char padchar,
                             bool littleendian) {
  if (length < 4) return 0;
  TROBIX_Length end = length - length % 4;
  while (end >= 4) {
    const unsigned char* unit = data + end - 4;
    const bool pad = littleendian ? (unit[0] == padchar && unit[1] == 0 && unit[2] == 0 && unit[3] == 0)
                                  : (unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == padchar);
    if (!pad) break;
    end -= 4;
  }
  return end;
}

}  // namespace Conversion
}  // namespace TROBIX
