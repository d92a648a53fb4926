// The error handle: the reader of an item's error list, made by the error
// lists' own keepers (a connection's per-thread lists) as well as by the
// exported handles, so it lives beside the list.

#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace TROBIX {

TROBIX_ErrorHndl::TROBIX_ErrorHndl() : m_error(nullptr) {}

TROBIX_ErrorHndl::TROBIX_ErrorHndl(Error* error) : m_error(error) {}

TROBIX_Int4 TROBIX_ErrorHndl::getErrorCode() const { return m_error == nullptr ? 0 : m_error->getErrorCode(); }

const char* TROBIX_ErrorHndl::getErrorText() const {
  return m_error == nullptr ? "" : m_error->getErrorText(Error::NPOS);
}

const char* TROBIX_ErrorHndl::getSQLState() const { return m_error == nullptr ? "" : m_error->getSQLState(); }

// Warnings count here, unlike the list's own test.
TROBIX_ErrorHndl::operator bool() const { return m_error != nullptr && m_error->getErrorCode() != 0; }

TROBIX_Retcode TROBIX_ErrorHndl::nextError() {
  return m_error == nullptr ? TROBIX_NO_DATA_FOUND : m_error->nextError();
}

void TROBIX_ErrorHndl::setMemoryAllocationFailed() { m_error = &Error::getOutOfMemoryError(); }

}  // namespace TROBIX
