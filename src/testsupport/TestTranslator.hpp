#pragma once
// Translators for tests of the translator base: a plain one that converts
// nothing (every conversion is the base's), and metadata entries built in
// one call. Header-only; for tests only.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"

namespace TROBIX {
namespace testsupport {

inline Communication::Protocol::RawResultSetMetaData columnEntry(std::uint8_t type, std::int16_t length = 10,
                                                                 std::uint16_t frac = 0, std::uint8_t options = 0) {
  Communication::Protocol::RawResultSetMetaData e{};
  e.m_parameterOptions = options;
  e.m_datatype = type;
  e.m_frac = frac;
  e.m_length = length;
  e.m_tableNameOffset = e.m_schemaNameOffset = e.m_columnNameOffset = e.m_columnDisplayNameOffset =
      Communication::Protocol::kNoNameOffset;
  return e;
}

inline Communication::Protocol::RawParameterMetaData parameterEntry(std::uint8_t type, std::uint8_t mode = 1,
                                                                    std::int16_t length = 10,
                                                                    std::uint16_t frac = 0) {
  Communication::Protocol::RawParameterMetaData e{};
  e.m_datatype = type;
  e.m_parameterMode = mode;
  e.m_length = length;
  e.m_frac = frac;
  e.m_parameterNameOffset = Communication::Protocol::kNoNameOffset;
  return e;
}

// Converts nothing beyond what the base class does.
class BaseOnlyTranslator : public Conversion::Translator {
 public:
  using Conversion::Translator::Translator;
  void traceReadData(const unsigned char*, Conversion::TranslatorItem&) const override {}
};

}  // namespace testsupport
}  // namespace TROBIX
