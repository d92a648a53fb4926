#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"

#include <cstring>
#include <utility>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace Conversion {

TranslatorCollection::TranslatorCollection(viz::allocator& allocator, bool reference)
    : m_translators(allocator), m_datatypes(allocator), m_rowsize(0), m_reference(reference), m_allocator(allocator),
      m_sourcebytes(allocator) {}

TranslatorCollection::~TranslatorCollection() {
  if (m_reference) return;
  for (Translator* translator : m_translators) Translator::destroy(translator, m_allocator);
}

void TranslatorCollection::append(Translator* translator) {
  try {
    const std::size_t wanted = m_translators.size() < 4 ? 8 : 2 * m_translators.size();
    if (m_translators.capacity() == m_translators.size()) m_translators.reserve(wanted);
    if (m_datatypes.capacity() == m_datatypes.size()) m_datatypes.reserve(wanted);
  } catch (...) {
    if (!m_reference) Translator::destroy(translator, m_allocator);
    throw;
  }
  // Both reservations held, so neither push can throw.
  m_translators.push_back(translator);
  m_datatypes.push_back(translator->datatype.getByte());
  m_rowsize += translator->getEstimatedColumnSize();
}

void TranslatorCollection::rememberSource(int count, const std::uint8_t* data, std::size_t length,
                                          const TranslatorSettings& settings) noexcept {
  m_sourcecount = -1;
  if (count < 0 || (data == nullptr && length != 0)) return;
  try {
    m_sourcebytes.assign(data, data + length);
  } catch (...) {
    // Not remembered: the next execute makes its translators anew.
    return;
  }
  m_sourcesettings = settings;
  m_sourcecount = count;
}

bool TranslatorCollection::madeFrom(int count, const std::uint8_t* data, std::size_t length,
                                    const TranslatorSettings& settings) const noexcept {
  if (m_sourcecount < 0 || count != m_sourcecount || length != m_sourcebytes.size()) return false;
  // Empty metadata may come as a null pointer, which memcmp must not see.
  return settings == m_sourcesettings && (length == 0 || std::memcmp(data, m_sourcebytes.data(), length) == 0);
}

void TranslatorCollection::swapSource(TranslatorCollection& other) noexcept {
  m_sourcebytes.swap(other.m_sourcebytes);
  std::swap(m_sourcesettings, other.m_sourcesettings);
  std::swap(m_sourcecount, other.m_sourcecount);
}

// Every setting the result-set branch of create reads, directly or in a
// translator's constructor, belongs here: a collection is used again only
// while these and the metadata bytes are unchanged.
TranslatorSettings TranslatorSettings::of(const TranslatorItem& item) {
  TranslatorSettings settings;
  settings.dataformatversion = item.getDataFormatVersion();
  settings.sqlmode = item.getClientSqlMode();
  settings.spatialsupport = item.getSpatialSupport();
  settings.chopblanks = item.getChopBlanks();
  settings.kuvotimeformat = item.getKuvoTimeFormat();
  settings.disablekuvotime = item.getDisableKuvoTime();
  return settings;
}

}  // namespace Conversion
}  // namespace TROBIX
