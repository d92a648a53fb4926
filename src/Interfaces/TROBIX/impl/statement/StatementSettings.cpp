// The settings of a statement, its row status array and its batch of SQL
// texts.

#include "Interfaces/TROBIX/impl/statement/Statement.hpp"

#include <new>

#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {

namespace {

constexpr std::int32_t kMaxFetchSize = 32767;
constexpr std::int64_t kMaxRowArraySize = 4294967295LL;
constexpr TROBIX_Length kClearCommandInfo = -1;

}  // namespace

TROBIX_Retcode Statement::setRowArraySize(std::int64_t size) {
  if (size < 1 || size > kMaxRowArraySize) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_ROWARRAYSIZE);
    return TROBIX_NOT_OK;
  }
  clearError();
  try {
    m_rowstatusarray.resize(static_cast<std::size_t>(size), static_cast<std::int32_t>(TROBIX_EXECUTE_FAILED));
  } catch (viz::exception& e) {
    return impl::recordException(*this, e);
  } catch (std::bad_alloc&) {
    error().addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

void Statement::setRowStatus(std::size_t row, std::int64_t value) {
  if (row >= m_rowstatusarray.size()) return;
  if (value == -3) {
    m_rowstatusarray[row] = TROBIX_EXECUTE_FAILED;
  } else if (value == -2) {
    m_rowstatusarray[row] = TROBIX_SUCCESS_NO_INFO;
    ++m_rowsaffected;
  } else if (value >= 0) {
    m_rowstatusarray[row] = value > 2147483647 ? static_cast<std::int32_t>(TROBIX_SUCCESS_NO_INFO)
                                               : static_cast<std::int32_t>(value);
    if (m_rowsaffected < 0) {
      m_rowsaffected = value;
    } else {
      m_rowsaffected += value;
    }
  }
}

void Statement::setMaxRows(std::uint32_t maxrows) {
  clearError();
  m_maxrows = maxrows;
}

std::uint32_t Statement::getMaxRows() const {
  clearError();
  return m_maxrows;
}

void Statement::setFetchSize(std::int32_t fetchsize) {
  clearError();
  m_fetchsize = fetchsize > kMaxFetchSize || fetchsize <= 0 ? kMaxFetchSize : fetchsize;
}

std::int32_t Statement::getFetchSize() const {
  clearError();
  return m_fetchsize;
}

void Statement::setResultSetType(TROBIX_Statement::ResultSetType type) {
  clearError();
  m_resultsettype = type;
}

TROBIX_Statement::ResultSetType Statement::getResultSetType() const {
  clearError();
  return m_resultsettype;
}

void Statement::setResultSetConcurrencyType(TROBIX_Statement::ConcurrencyType concurrency) {
  clearError();
  m_resultsetconcurrency = concurrency;
}

TROBIX_Statement::ConcurrencyType Statement::getResultSetConcurrencyType() const {
  clearError();
  return m_resultsetconcurrency;
}

void Statement::setResultSetHoldability(TROBIX_Statement::HoldabilityType holdability) {
  clearError();
  m_resultsetholdability = holdability;
}

TROBIX_Statement::HoldabilityType Statement::getResultSetHoldability() const {
  clearError();
  return m_resultsetholdability;
}

TROBIX_Retcode Statement::setCursorName(const char* name, TROBIX_Length length, TROBIX_StringEncoding encoding) {
  clearError();
  try {
    EncodedString text(encoding, getAllocator());
    if (!impl::appendText(*this, text, name, length, encoding)) return TROBIX_NOT_OK;
    m_cursorname.set(text);
  } catch (viz::exception& e) {
    return impl::recordException(*this, e);
  } catch (std::bad_alloc&) {
    error().addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

TROBIX_Retcode Statement::getCursorName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                        TROBIX_Length* bufferLength) {
  clearError();
  const TROBIX_Retcode rc = m_cursorname.convert(buffer, encoding, bufferSize, bufferLength, nullptr, true);
  if (rc == TROBIX_NOT_OK) error().setRuntimeError(*this, TROBIX_ERR_STRING_CONVERSION);
  return rc;
}

TROBIX_Retcode Statement::setCommandInfo(const char* text, TROBIX_Length length, std::int32_t line) {
  try {
    if (length == kClearCommandInfo) {
      m_commandinfo_source.clear(TROBIX_StringEncodingType::Ascii);
      m_commandinfo_line = 0;
      m_commandinfo_state = COMMANDINFO_NOT_SET;
      return TROBIX_OK;
    }
    EncodedString source(TROBIX_StringEncodingType::Ascii, getAllocator());
    if (!impl::appendText(*this, source, text, length, TROBIX_StringEncodingType::Ascii)) {
      m_commandinfo_state = COMMANDINFO_NOT_SET;
      return TROBIX_NOT_OK;
    }
    m_commandinfo_source.set(source);
    m_commandinfo_line = line;
    m_commandinfo_state = COMMANDINFO_SET;
  } catch (viz::exception& e) {
    m_commandinfo_state = COMMANDINFO_NOT_SET;
    return impl::recordException(*this, e);
  } catch (std::bad_alloc&) {
    m_commandinfo_state = COMMANDINFO_NOT_SET;
    error().addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

TROBIX_Retcode Statement::addBatch(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding) {
  clearError();
  EncodedString* text = nullptr;
  try {
    void* memory = getAllocator().allocate(sizeof(EncodedString));
    text = new (memory) EncodedString(TROBIX_StringEncodingType::UTF8, getAllocator());
    if (!impl::appendText(*this, *text, sql, length, encoding) || isQuery(*text)) {
      if (!error()) error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_RESULTSET);
      text->~EncodedString();
      getAllocator().deallocate(text);
      return TROBIX_NOT_OK;
    }
    if (m_batchelements == nullptr) {
      void* list = getAllocator().allocate(sizeof(viz::vector<EncodedString*>));
      m_batchelements = new (list) viz::vector<EncodedString*>(getAllocator());
    }
    m_batchelements->push_back(text);
    text = nullptr;
  } catch (viz::exception& e) {
    if (text != nullptr) {
      text->~EncodedString();
      getAllocator().deallocate(text);
    }
    return impl::recordException(*this, e);
  }
  return setRowArraySize(static_cast<std::int64_t>(m_batchelements->size()));
}

void Statement::clearBatchElements() {
  if (m_batchelements == nullptr) return;
  viz::allocator& allocator = getAllocator();
  for (EncodedString* text : *m_batchelements) {
    text->~EncodedString();
    allocator.deallocate(text);
  }
  m_batchelements->~vector();
  allocator.deallocate(m_batchelements);
  m_batchelements = nullptr;
}

TROBIX_Retcode Statement::clearBatch() {
  clearError();
  clearBatchElements();
  m_rowstatusarray.resize(1);
  return TROBIX_OK;
}

TROBIX_Retcode Statement::executeBatch() {
  clearError();
  if (assertOpen() != TROBIX_OK) return TROBIX_NOT_OK;
  clearReconnectState();
  if (m_batchelements == nullptr || m_batchelements->empty()) return TROBIX_NO_DATA_FOUND;
  try {
    Error collected(runtime.createSpinlock(getAllocator()), getAllocator());
    if (resetResults(true) != TROBIX_OK) return TROBIX_NOT_OK;
    const std::size_t texts = m_batchelements->size();
    if (setRowArraySize(static_cast<std::int64_t>(texts)) != TROBIX_OK) return TROBIX_NOT_OK;
    std::int64_t rowsTotal = 0;
    std::int64_t timeTotal = 0;
    bool anySucceeded = false;
    bool anyWarned = false;
    bool anyFailed = false;
    for (std::size_t i = 0; i < texts; ++i) {
      const TROBIX_Retcode rc = execute(*(*m_batchelements)[i], false, false);
      const bool failed = rc != TROBIX_OK && rc != TROBIX_NO_DATA_FOUND && rc != TROBIX_SUCCESS_WITH_INFO;
      if (!failed) {
        // A warning is kept, and its text ran (and under autocommit committed).
        anySucceeded = true;
        if (rc == TROBIX_SUCCESS_WITH_INFO) {
          anyWarned = true;
          collected.add(error());
        }
        if (m_rowsaffected < 0) {
          m_rowstatusarray[i] = TROBIX_SUCCESS_NO_INFO;
        } else {
          const std::int64_t count = m_rowsaffected;
          m_rowstatusarray[i] = count > 2147483647 ? static_cast<std::int32_t>(TROBIX_SUCCESS_NO_INFO)
                                                   : static_cast<std::int32_t>(count);
          rowsTotal += count;
        }
      } else {
        anyFailed = true;
        collected.add(error());
        m_rowstatusarray[i] = TROBIX_EXECUTE_FAILED;
      }
      clearError();
      // A failed text has no reply time of its own to add.
      if (!failed && timeTotal != -1) {
        if (m_serverProcessingTime < 0) {
          timeTotal = -1;
        } else {
          timeTotal += m_serverProcessingTime;
        }
      }
    }
    m_rowsaffected = rowsTotal;
    m_serverProcessingTime = timeTotal;
    error().assign(collected);
    if (!anySucceeded) return TROBIX_NOT_OK;
    return anyWarned && !anyFailed ? TROBIX_SUCCESS_WITH_INFO : TROBIX_OK;
  } catch (viz::exception& e) {
    return impl::recordException(*this, e);
  }
}

}  // namespace TROBIX
