// The error and warning handles: readers of an item's error list and
// warning chain.

#include <mutex>

#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"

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

TROBIX_ErrorHndl& sharedOutOfMemoryHandle() {
  static TROBIX_ErrorHndl* handle = nullptr;
  static std::once_flag made;
  std::call_once(made, [] {
    alignas(TROBIX_ErrorHndl) static unsigned char space[sizeof(TROBIX_ErrorHndl)];
    handle = new (space) TROBIX_ErrorHndl();
  });
  handle->setMemoryAllocationFailed();
  return *handle;
}

TROBIX_SQLWarning::TROBIX_SQLWarning(SQLWarning* warning) : m_warning(warning) {}

TROBIX_SQLWarningCode TROBIX_SQLWarning::getWarningCode() const { return m_warning->getWarningCode(); }

TROBIX_SQLWarning* TROBIX_SQLWarning::getNextWarning() const {
  SQLWarning* next = m_warning->getNextWarning();
  return next == nullptr ? nullptr : next->handle();
}

}  // namespace TROBIX
