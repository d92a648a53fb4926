/*
 * Builds a translator from a metadata entry, answers questions about its metadata, and finds a
 * value's length and address in a row. The two constructors copy the names into strings that use
 * the item's allocator; the getters convert those copies on request, and check() and namedAs()
 * compare the stored state with a new result's metadata. getDataLength() and getData() decode the
 * same length prefix and have to agree on it. destroy() ends the life of a translator placed in
 * allocator memory.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace Conversion {

using namespace Communication::Protocol;

namespace {

// Names come as the wire's CESU-8: read as UTF-8, a character above U+FFFF
// would reach the caller as its two encoded UTF-16 halves.
void setName(EncodedString& target, const NameBytes& name) {
  // A missing name leaves the target as constructed; namedAs() counts on its length being 0 then.
  if (name.data != nullptr && name.length != 0) {
    target.set(reinterpret_cast<const char*>(name.data), name.length, TROBIX_StringEncodingType::CESU8);
  }
}

// Length-prefixed values (the variable-length types of the parameters
// part): the first byte is the length (0-245), or 246 / 247 before a 2- /
// 4-byte little-endian length; 248-255 (255 NULL) carry none.
bool isLengthPrefixed(std::uint8_t typecode) { return isLengthPrefixedInParameters(typecode); }

constexpr std::uint8_t kLength2Bytes = 246;
constexpr std::uint8_t kLength4Bytes = 247;
constexpr std::uint8_t kLengthMaxInline = 245;

}  // namespace

// A column has no separate output numbering, so its index serves as both, and its mode is fixed to
// output, which makes isInput() false. The option enumerators are bit numbers, not masks, hence
// the shifts.
Translator::Translator(unsigned int index, const RawResultSetMetaData& entry, const ColumnNames& names,
                       TranslatorItem& citem)
    : ValueMetaData(entry.m_datatype, entry.m_length, entry.m_frac, entry.m_fieldOffset, 0,
                    citem.getSpatialSupport()),
      m_name(citem.getAllocator()),
      m_tablename(citem.getAllocator()),
      m_schemaname(citem.getAllocator()),
      m_label(citem.getAllocator()),
      m_index(index),
      m_outputindex(index),
      m_mode(ParameterMode_output),
      m_nullable((entry.m_parameterOptions & (1u << ParameterOption_Optional)) != 0),
      m_islobtype(isLobTypeCode(entry.m_datatype)),
      m_identity((entry.m_parameterOptions & (1u << ParameterOption_Autoincrement)) != 0) {
  setName(m_name, names.column);
  setName(m_tablename, names.table);
  setName(m_schemaname, names.schema);
  setName(m_label, names.label);
}

// Only m_name is filled: a parameter has no table, schema or label, and those strings stay empty.
// Index and output index differ once input parameters precede an output one.
Translator::Translator(unsigned int index, unsigned int outputindex, const RawParameterMetaData& entry,
                       const NameBytes& name, TranslatorItem& citem)
    : ValueMetaData(entry.m_datatype, entry.m_length, entry.m_frac, entry.m_fieldOffset, entry.m_idxInGroup,
                    citem.getSpatialSupport()),
      m_name(citem.getAllocator()),
      m_tablename(citem.getAllocator()),
      m_schemaname(citem.getAllocator()),
      m_label(citem.getAllocator()),
      m_index(index),
      m_outputindex(outputindex),
      m_mode(entry.m_parameterMode),
      m_nullable((entry.m_parameterOptions & (1u << ParameterOption_Optional)) != 0),
      m_islobtype(isLobTypeCode(entry.m_datatype)),
      m_identity((entry.m_parameterOptions & (1u << ParameterOption_Autoincrement)) != 0) {
  setName(m_name, name);
}

Translator::~Translator() = default;

TROBIX_Retcode Translator::getColumnName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                         TROBIX_Length* bufferLength, const CodePage* codePage) const {
  return m_name.convert(buffer, encoding, bufferSize, bufferLength, codePage, true);
}

// For a parameter translator this converts an empty string, as do the schema and label getters.
TROBIX_Retcode Translator::getTableName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                        TROBIX_Length* bufferLength, const CodePage* codePage) const {
  return m_tablename.convert(buffer, encoding, bufferSize, bufferLength, codePage, true);
}

TROBIX_Retcode Translator::getSchemaName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                         TROBIX_Length* bufferLength, const CodePage* codePage) const {
  return m_schemaname.convert(buffer, encoding, bufferSize, bufferLength, codePage, true);
}

TROBIX_Retcode Translator::getColumnLabelName(char* buffer, TROBIX_StringEncoding encoding,
                                              TROBIX_Length bufferSize, TROBIX_Length* bufferLength,
                                              const CodePage* codePage) const {
  return m_label.convert(buffer, encoding, bufferSize, bufferLength, codePage, true);
}

// The entry's length is cast to the signed type in which it is held, so both sides compare as
// equals. Names are left to namedAs().
bool Translator::check(const RawResultSetMetaData& entry) const {
  return datatype.getByte() == entry.m_datatype && length == static_cast<std::int32_t>(entry.m_length) &&
         fraction == entry.m_frac;
}

bool Translator::namedAs(const ColumnNames& names) const {
  const auto same = [](const EncodedString& held, const NameBytes& name) {
    // Lengths are compared first, so memcmp never reads past the shorter name. The test for 0
    // keeps a null data pointer away from memcmp, which may not be given one even for zero bytes.
    return static_cast<std::uint64_t>(held.length()) == name.length &&
           (name.length == 0 || std::memcmp(held.buffer(), name.data, name.length) == 0);
  };
  return same(m_label, names.label) && same(m_name, names.column) && same(m_tablename, names.table) &&
         same(m_schemaname, names.schema);
}

// Wider than integers: any value that is neither length-prefixed nor a LOB counts, a double for
// instance. Such values are converted whole instead of piecewise.
bool Translator::isIntegralType() const {
  // The NULL variant of a length-prefixed code is not integral either.
  return valueFacts(datatype.getByte()).row != RowForm::kPrefixed && !m_islobtype;
}

// For a length-prefixed value the prefix itself is not counted. `value` must point at that prefix,
// not at the data behind it.
TROBIX_Length Translator::getDataLength(const unsigned char* value) const {
  const std::uint8_t type = datatype.getByte();
  if (isLengthPrefixed(type)) {
    const std::uint8_t first = value[0];
    if (first <= kLengthMaxInline) return first;
    // The bytes F6 2C 01 give 0x2C | 0x01 << 8 = 300. Assembling single bytes needs no alignment
    // and does not depend on the host's byte order.
    if (first == kLength2Bytes) return value[1] | (value[2] << 8);
    if (first == kLength4Bytes) {
      // Widened to unsigned before shifting: a top byte of 0x80 or more, moved up by 24, would not
      // fit a signed int.
      return static_cast<TROBIX_Length>(static_cast<std::uint32_t>(value[1]) | (static_cast<std::uint32_t>(value[2]) << 8) |
                                        (static_cast<std::uint32_t>(value[3]) << 16) |
                                        (static_cast<std::uint32_t>(value[4]) << 24));
    }
    // An empty value has length 0 too; getData() tells them apart, with null here and an address
    // for the empty value.
    return 0;
  }
  // A fixed value's size in a row: an integer's with its NULL marker byte.
  // A TABLE's eight bytes name the result set that holds its rows: no data
  // a host type reads, so its output parameter has none (as before).
  if (type == TypeCode_TABLE) return 0;
  const DataTypeCodeFacts& facts = typeCodeFacts(type);
  // Other row forms have no fixed size to report and answer 0.
  return facts.row == RowForm::kFixed || facts.row == RowForm::kMarked ? facts.rowSize : 0;
}

// Skips the prefix of 1, 3 or 5 bytes, by the same bounds as getDataLength(); a change to one
// needs the other. Values without a prefix start at `value` itself, so a marked integer's address
// is that of its marker byte, which its length includes.
const unsigned char* Translator::getData(const unsigned char* value) const {
  if (!isLengthPrefixed(datatype.getByte())) return value;
  const std::uint8_t first = value[0];
  if (first <= kLengthMaxInline) return value + 1;
  if (first == kLength2Bytes) return value + 3;
  if (first == kLength4Bytes) return value + 5;
  return nullptr;
}

// Null is accepted and ignored. The virtual destructor runs the concrete translator's cleanup and
// has to come before the memory is returned. The block is given back by the Translator pointer, so
// the Translator base must lie at the start of every concrete object.
void Translator::destroy(Translator* translator, viz::allocator& allocator) noexcept {
  if (translator == nullptr) return;
  translator->~Translator();
  allocator.deallocate(translator);
}

}  // namespace Conversion
}  // namespace TROBIX
