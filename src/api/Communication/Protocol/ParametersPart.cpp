/*
 * Builds rows of typed parameter values directly in the part's write buffer. A field is staged by
 * addParameter, which writes its header; the caller then fills in the value through
 * getCurrentFieldData, and commitCurrentField moves the row offset past it. Nothing counts toward
 * the part's length until commitCurrentRow.
 */
#include "api/Communication/Protocol/ParametersPart.hpp"

#include <cstring>

#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"

namespace Communication {
namespace Protocol {

bool ParametersPart::isVariableLength(std::uint8_t typecode) noexcept { return isLengthPrefixedInParameters(typecode); }

// (A length-prefixed code's row has no fixed size: its paramSize is 0.)
unsigned ParametersPart::fixedValueSize(std::uint8_t typecode) noexcept { return typeCodeFacts(typecode).paramSize; }

PI_Retcode ParametersPart::addParameter(const DataTypeCodeType& typecode, unsigned valuelength, bool forExpansion,
                                        bool) noexcept {
  // A staged field with a nonzero size must be committed before another can be added.
  if (m_fieldsize != 0) return PI_NOT_OK;
  const std::uint8_t code = typecode.getByte();
  unsigned header = 1;
  const DataTypeCodeFacts& facts = typeCodeFacts(code);
  unsigned size = facts.paramSize;
  unsigned char indicator[5] = {0, 0, 0, 0, 0};
  // The length takes 1, 3 or 5 bytes after the type code; forExpansion forces the widest form
  // whatever the length. For example, 300 without expansion gives header 4, so the field spans 304
  // bytes.
  if (facts.param == ParamForm::kPrefixed) {
    size = valuelength;
    if (!forExpansion && valuelength <= DataLengthIndicator_Max1ByteLength) {
      header = 2;
      indicator[0] = static_cast<unsigned char>(valuelength);
    } else if (!forExpansion && valuelength <= 0xFFFFu) {
      header = 4;
      indicator[0] = DataLengthIndicator_2ByteLength;
      impl::store<std::uint16_t>(indicator + 1, static_cast<std::uint16_t>(valuelength));
    } else {
      header = 6;
      indicator[0] = DataLengthIndicator_4ByteLength;
      impl::store<std::uint32_t>(indicator + 1, valuelength);
    }
  }
  // Summing in 64 bits keeps a huge valuelength from wrapping around and passing the check.
  if (!isValid() || std::uint64_t{m_rowOffset} + header + size > getRemainingBytes()) {
    m_fielddataoffset = 0;
    m_fieldsize = 0;
    return PI_BUFFER_FULL;
  }
  unsigned char* field = getWriteData() + m_rowOffset;
  field[0] = code;
  std::memcpy(field + 1, indicator, header - 1);
  m_fielddataoffset = header;
  m_fieldsize = size;
  return PI_OK;
}

unsigned char* ParametersPart::getCurrentFieldData() const noexcept {
  return isValid() ? getWriteData() + m_rowOffset + m_fielddataoffset : nullptr;
}

void ParametersPart::commitCurrentField() noexcept {
  m_rowOffset += m_fielddataoffset + m_fieldsize;
  m_fielddataoffset = 0;
  m_fieldsize = 0;
}

PI_Retcode ParametersPart::commitCurrentRow() noexcept {
  // On failure m_rowOffset is kept, so the row stays uncommitted.
  if (ExtendLength(m_rowOffset) != PI_OK) return PI_BUFFER_FULL;
  m_rowOffset = 0;
  return PI_OK;
}

PI_Retcode ParametersPart::addRawData(const void* bytes, unsigned length) noexcept {
  if (!isValid() ||
      std::uint64_t{m_rowOffset} + m_fielddataoffset + m_fieldsize + length > getRemainingBytes()) {
    m_fielddataoffset = 0;
    m_fieldsize = 0;
    return PI_BUFFER_FULL;
  }
  // The guard keeps memcpy from seeing a null pointer when length is 0.
  if (length != 0) std::memcpy(getWriteData() + m_rowOffset, bytes, length);
  m_rowOffset += length;
  m_fielddataoffset = 0;
  m_fieldsize = 0;
  return PI_OK;
}

}  // namespace Protocol
}  // namespace Communication
