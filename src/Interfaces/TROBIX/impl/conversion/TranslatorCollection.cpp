#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"

namespace TROBIX {
namespace Conversion {

void TranslatorCollection::add(Translator* translator) {
  bool listed = false;
  try {
    m_translators.push_back(translator);
    listed = true;
    m_datatypes.push_back(translator->getDataType());
  } catch (...) {
    if (listed) m_translators.pop_back();
    if (!m_reference) Translator::destroy(translator, m_translators.get_allocator());
    throw;
  }
  const std::int32_t size = translator->getEstimatedColumnSize();
  if (size > 0) m_rowsize += static_cast<std::size_t>(size);
}

void TranslatorCollection::destroy() noexcept {
  if (!m_reference) {
    for (Translator*& t : m_translators) {
      if (t != nullptr) Translator::destroy(t, m_translators.get_allocator());
      t = nullptr;
    }
  }
  m_translators.clear();
  m_datatypes.clear();
  m_rowsize = 0;
}

std::int64_t TranslatorCollection::getEstimatedFetchSize(std::size_t bytes) const {
  if (m_rowsize == 0) return 1;
  const std::size_t rows = bytes / m_rowsize;
  if (rows == 0) return 1;
  return rows > static_cast<std::size_t>(kMaxFetchSize) ? kMaxFetchSize : static_cast<std::int64_t>(rows);
}

}  // namespace Conversion
}  // namespace TROBIX
