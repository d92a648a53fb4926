/*
 * Keeps what a reply said about a result set: the constructor copies the handover's facts, later
 * calls answer from the copies, and the destructor frees translators that are not shared.
 */
#include "Interfaces/TROBIX/impl/resultset/StatementResultSet.hpp"

#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {

DescribedResultSet::DescribedResultSet(const ResultSetHandover& handover)
    : m_id(handover.id),
      m_translators(handover.translators),
      m_shared(handover.sharedTranslators),
      m_empty(handover.rowNotFound),
      m_cursorclosed(handover.cursorClosed),
      m_firstrows(handover.part.isValid() ? handover.part.getNumberOfRows() : -1) {}

DescribedResultSet::~DescribedResultSet() {
  if (m_shared || m_translators == nullptr) return;
  // Fetched before the destructor call, since a destroyed collection can't be asked for it.
  viz::allocator& allocator = m_translators->getAllocator();
  m_translators->~TranslatorCollection();
  allocator.deallocate(m_translators);
}

TROBIX_Retcode DescribedResultSet::close() {
  m_closed = true;
  return TROBIX_OK;
}

TROBIX_Retcode DescribedResultSet::copyBindInformation(StatementResultSet&, Error&) {
  // Nothing is bound to a described result set.
  return TROBIX_OK;
}

Conversion::Translator* DescribedResultSet::getColumnTranslator(unsigned column) const {
  // Column 1 is index 0; column 0 would wrap to the largest unsigned value.
  if (m_translators == nullptr || column == 0) return nullptr;
  return m_translators->at(column - 1);
}

}  // namespace TROBIX
