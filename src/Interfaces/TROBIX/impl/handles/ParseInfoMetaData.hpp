#pragma once
// The parameter metadata of a prepared statement, read from its parse
// information. A prepared-statement handle keeps one and rebinds it at every
// request, since a new prepare replaces the parse information; the
// connection's presentation flags are taken anew then too. (The parse
// information is itself the result-set metadata of a query.)

#include "Interfaces/TROBIX/impl/resultset/ResultSetMetaData.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"

namespace TROBIX {

class ParseInfoParameters : public ParameterMetaData {
 public:
  ParseInfoParameters() : ParameterMetaData(false, false) {}
  void bind(const ParseInfo* info, bool decfloatscale, bool mapdatatypes) {
    m_info = info;
    m_flags.decfloatscale = decfloatscale ? 1 : 0;
    m_flags.mapdatatypes = mapdatatypes ? 1 : 0;
  }
  std::uint32_t getParameterCount() const override { return m_info == nullptr ? 0 : m_info->getParameterCount(); }
  Conversion::Translator* getParameterTranslator(std::uint32_t index) const override {
    if (index == 0 || index > getParameterCount()) return nullptr;
    return m_info->getParameterTranslator(index);
  }
  const CodePage* getCodePage() const override { return nullptr; }

 private:
  const ParseInfo* m_info = nullptr;
};

}  // namespace TROBIX
