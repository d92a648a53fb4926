// The settings of a statement, its row status array and its batch of SQL
// texts.

#include "Interfaces/TROBIX/impl/statement/Statement.hpp"

#include <new>

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ParameterTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

using impl::traced;

namespace {

// Both the upper limit and the value used for a size of zero or less, so a statement never holds a
// fetch size outside 1 to 32767.
constexpr std::int32_t kMaxFetchSize = 32767;
// The largest unsigned 32-bit value. The size arrives as a signed 64-bit number, so negative and
// oversized requests can be told apart before the cast to size_t.
constexpr std::int64_t kMaxRowArraySize = 4294967295LL;
// Passed as the length to setCommandInfo, it asks for the stored info to be dropped; the text
// pointer is not looked at then.
constexpr TROBIX_Length kClearCommandInfo = -1;

}  // namespace

// Checks the range before touching the array, so a refused size leaves the row count and the
// statuses as they were. addBatch and executeBatch also come through here to keep one status per
// queued text.
TROBIX_Retcode Statement::setRowArraySize(std::int64_t size) {
  TROBIX_TRACE_METHOD(this, "Statement::setRowArraySize");
  if (size < 1 || size > kMaxRowArraySize) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_ROWARRAYSIZE);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  clearError();
  try {
    // The fill value goes only into rows that are added; rows already there keep their status.
    // With row 0 at 5, shrinking to 1 and growing to 2 gives 5 and TROBIX_EXECUTE_FAILED.
    m_rowstatusarray.resize(static_cast<std::size_t>(size), static_cast<std::int32_t>(TROBIX_EXECUTE_FAILED));
  } catch (viz::exception& e) {
    return traceReturn(impl::recordException(*this, e), TROBIX_TRACE_FRAME);
  } catch (std::bad_alloc&) {
    error().addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// Turns one reported value into the status of its row and adds it to the statement's total. A row
// beyond the array is ignored altogether, so its count does not reach the total either.
void Statement::setRowStatus(std::size_t row, std::int64_t value) {
  if (row >= m_rowstatusarray.size()) return;
  // A status is 32 bits wide, so a larger count cannot be stored in it. 3000000000 gives
  // TROBIX_SUCCESS_NO_INFO here, while the total below still gains the full 3000000000.
  if (value > 2147483647) {
    m_rowstatusarray[row] = TROBIX_SUCCESS_NO_INFO;
  } else if (value >= -2147483647 - 1) {
    m_rowstatusarray[row] = rowStatusFor(static_cast<std::int32_t>(value), m_rowstatusarray[row]);
  }
  // The value -2 reports success without a count and is taken as one row, so a total of 0 becomes
  // 1. Other negative values leave the total alone.
  if (value == -2) {
    ++m_rowsaffected;
  } else if (value >= 0) {
    // A negative total means no count is known yet, so the first count replaces it instead of
    // being added. From -1, counts of 4 and 3 give 4 and then 7, not 6.
    if (m_rowsaffected < 0) {
      m_rowsaffected = value;
    } else {
      m_rowsaffected += value;
    }
  }
}

void Statement::setMaxRows(std::uint32_t maxrows) {
  TROBIX_TRACE_METHOD(this, "Statement::setMaxRows");
  clearError();
  m_maxrows = maxrows;
}

// Like the other getters of settings here, this clears the statement's error although it is const.
// Read a pending error before asking for a setting.
std::uint32_t Statement::getMaxRows() const {
  clearError();
  return m_maxrows;
}

// Does not refuse a value: out-of-range sizes are replaced silently as far as the caller can tell,
// and getFetchSize shows what was kept. The trace notes only sizes above the limit, not zero or
// negative ones.
void Statement::setFetchSize(std::int32_t fetchsize) {
  TROBIX_TRACE_METHOD(this, "Statement::setFetchSize");
  traceArgument(TROBIX_TRACE_FRAME, "fetchsize", fetchsize);
  clearError();
  if (fetchsize > kMaxFetchSize) {
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
      *os << viz::endl << "::SET FETCH SIZE " << fetchsize << " limited to " << kMaxFetchSize << viz::endl;
  }
  // 40000, 0 and -5 all become 32767, while 1 stays 1.
  m_fetchsize = fetchsize > kMaxFetchSize || fetchsize <= 0 ? kMaxFetchSize : fetchsize;
}

std::int32_t Statement::getFetchSize() const {
  clearError();
  return m_fetchsize;
}

// This setter and those for concurrency and holdability store the value as given, with no check
// and no return code.
void Statement::setResultSetType(TROBIX_Statement::ResultSetType type) {
  TROBIX_TRACE_METHOD(this, "Statement::setResultSetType");
  clearError();
  m_resultsettype = type;
}

TROBIX_Statement::ResultSetType Statement::getResultSetType() const {
  clearError();
  return m_resultsettype;
}

void Statement::setResultSetConcurrencyType(TROBIX_Statement::ConcurrencyType concurrency) {
  TROBIX_TRACE_METHOD(this, "Statement::setResultSetConcurrencyType");
  clearError();
  m_resultsetconcurrency = concurrency;
}

TROBIX_Statement::ConcurrencyType Statement::getResultSetConcurrencyType() const {
  clearError();
  return m_resultsetconcurrency;
}

void Statement::setResultSetHoldability(TROBIX_Statement::HoldabilityType holdability) {
  TROBIX_TRACE_METHOD(this, "Statement::setResultSetHoldability");
  clearError();
  m_resultsetholdability = holdability;
}

TROBIX_Statement::HoldabilityType Statement::getResultSetHoldability() const {
  clearError();
  return m_resultsetholdability;
}

// The name is first built in a local string and handed to m_cursorname only once that has worked,
// so text that cannot be converted leaves the earlier name in place.
TROBIX_Retcode Statement::setCursorName(const char* name, TROBIX_Length length, TROBIX_StringEncoding encoding) {
  TROBIX_TRACE_METHOD(this, "Statement::setCursorName");
  clearError();
  try {
    EncodedString text(encoding, getAllocator());
    if (!impl::appendText(*this, text, name, length, encoding)) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    m_cursorname.set(text);
  } catch (viz::exception& e) {
    return traceReturn(impl::recordException(*this, e), TROBIX_TRACE_FRAME);
  } catch (std::bad_alloc&) {
    error().addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Statement::getCursorName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                        TROBIX_Length* bufferLength) {
  TROBIX_TRACE_METHOD(this, "Statement::getCursorName");
  clearError();
  // A buffer that is too small yields TROBIX_DATA_TRUNC, which is passed on without an error
  // entry; only TROBIX_NOT_OK records one.
  const TROBIX_Retcode rc = m_cursorname.convert(buffer, encoding, bufferSize, bufferLength, nullptr, true);
  if (rc == TROBIX_NOT_OK) error().setRuntimeError(*this, TROBIX_ERR_STRING_CONVERSION);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// m_commandinfo_state becomes COMMANDINFO_SET last, after source and line are both stored. Each
// failure path sets it to COMMANDINFO_NOT_SET, so the state, not the source text, tells whether
// the info counts.
TROBIX_Retcode Statement::setCommandInfo(const char* text, TROBIX_Length length, std::int32_t line) {
  TROBIX_TRACE_METHOD(this, "Statement::setCommandInfo");
  try {
    if (length == kClearCommandInfo) {
      m_commandinfo_source.clear(TROBIX_StringEncodingType::Ascii);
      m_commandinfo_line = 0;
      m_commandinfo_state = COMMANDINFO_NOT_SET;
      return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
    }
    EncodedString source(TROBIX_StringEncodingType::Ascii, getAllocator());
    if (!impl::appendText(*this, source, text, length, TROBIX_StringEncodingType::Ascii)) {
      m_commandinfo_state = COMMANDINFO_NOT_SET;
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    m_commandinfo_source.set(source);
    m_commandinfo_line = line;
    m_commandinfo_state = COMMANDINFO_SET;
  } catch (viz::exception& e) {
    m_commandinfo_state = COMMANDINFO_NOT_SET;
    return traceReturn(impl::recordException(*this, e), TROBIX_TRACE_FRAME);
  } catch (std::bad_alloc&) {
    m_commandinfo_state = COMMANDINFO_NOT_SET;
    error().addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// Queues a converted UTF-8 copy of the text, so the caller's buffer is not needed afterwards.
// Nothing is sent until executeBatch. Texts that are queries are turned down, since a batch
// reports a row count per text and has no place for a result set.
TROBIX_Retcode Statement::addBatch(const char* sql, TROBIX_Length length, TROBIX_StringEncoding encoding) {
  TROBIX_TRACE_METHOD(this, "Statement::addBatch");
  clearError();
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << viz::endl << "::ADD BATCH STATEMENT " << traced(m_cursorname) << viz::endl << "SQL COMMAND: ";
    TracedSqlText traceText{};
    // If tracedSql supplies a text, that one is written in place of the original. A null sql
    // leaves the label with nothing after it.
    const TracedSqlText* masked = sql != nullptr ? tracedSql(encoding, sql, length, traceText) : nullptr;
    if (masked != nullptr)
      *os << *masked;
    else if (sql != nullptr)
      *os << trobix_traceencodedstring(encoding, sql, length);
    *os << viz::endl;
  }
  EncodedString* text = nullptr;
  try {
    void* memory = getAllocator().allocate(sizeof(EncodedString));
    text = new (memory) EncodedString(TROBIX_StringEncodingType::UTF8, getAllocator());
    if (!impl::appendText(*this, *text, sql, length, encoding) || isQuery(*text)) {
      // A failed conversion may already have recorded its own error, which must not be
      // overwritten. The result set error is for the case where the text converted but is a query.
      if (!error()) error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_RESULTSET);
      text->~EncodedString();
      getAllocator().deallocate(text);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    // The list is made on the first text that is accepted. It lives in memory from the statement's
    // allocator, so clearBatchElements has to destroy and deallocate it by hand.
    if (m_batchelements == nullptr) {
      void* list = getAllocator().allocate(sizeof(viz::vector<EncodedString*>));
      m_batchelements = new (list) viz::vector<EncodedString*>(getAllocator());
    }
    m_batchelements->push_back(text);
    // The list owns the text from here on. Resetting the pointer keeps the handler below from
    // freeing it a second time; if push_back throws, the pointer is still set and the text is
    // freed there.
    text = nullptr;
  } catch (viz::exception& e) {
    if (text != nullptr) {
      text->~EncodedString();
      getAllocator().deallocate(text);
    }
    return traceReturn(impl::recordException(*this, e), TROBIX_TRACE_FRAME);
  }
  return traceReturn(setRowArraySize(static_cast<std::int64_t>(m_batchelements->size())), TROBIX_TRACE_FRAME);
}

// Frees the texts before the list that holds their pointers, then resets the pointer so that a
// repeated call returns at once and addBatch starts a new list.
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
  TROBIX_TRACE_METHOD(this, "Statement::clearBatch");
  clearError();
  clearBatchElements();
  m_rowstatusarray.resize(1);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// Runs the queued texts in order and goes on after a failure, giving each text its own entry in
// the row status array. The queue is not emptied here; that is left to clearBatch.
TROBIX_Retcode Statement::executeBatch() {
  TROBIX_TRACE_METHOD(this, "Statement::executeBatch");
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
    *os << viz::endl
        << "::EXECUTE BATCH DIRECT " << traced(m_cursorname) << " " << internal::currenttime_print() << " ["
        << static_cast<const void*>(this) << "]" << viz::endl
        << "AUTCOMMIT   : " << (getConnection()->getAutoCommit() ? "TRUE" : "FALSE") << viz::endl;
  clearError();
  if (assertOpen() != TROBIX_OK) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  clearReconnectState();
  if (m_batchelements == nullptr || m_batchelements->empty())
    return traceReturn(TROBIX_NO_DATA_FOUND, TROBIX_TRACE_FRAME);
  try {
    // Gathers errors and warnings over the whole run, because the statement's own error is cleared
    // after each text.
    Error collected(runtime.createSpinlock(getAllocator()), getAllocator());
    if (resetResults(true) != TROBIX_OK) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    const std::size_t texts = m_batchelements->size();
    // The row array size can be changed between addBatch and this call. The loop writes by text
    // index, so the array must match the queue again first.
    if (setRowArraySize(static_cast<std::int64_t>(texts)) != TROBIX_OK)
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    std::int64_t rowsTotal = 0;
    std::int64_t timeTotal = 0;
    bool anySucceeded = false;
    bool anyWarned = false;
    bool anyFailed = false;
    for (std::size_t i = 0; i < texts; ++i) {
      const TROBIX_Retcode rc = execute(*(*m_batchelements)[i], false, false);
      // TROBIX_NO_DATA_FOUND counts as success: a statement that touched no rows did run.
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
    // Replaces the values left by the last text with the sums for the batch. Texts without a count
    // add nothing to the row total.
    m_rowsaffected = rowsTotal;
    m_serverProcessingTime = timeTotal;
    error().assign(collected);
    if (!anySucceeded) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    // One success is enough to avoid TROBIX_NOT_OK. If some texts fail and others succeed the
    // result is TROBIX_OK, even with warnings, so callers must read the row statuses to find the
    // failures.
    return traceReturn(anyWarned && !anyFailed ? TROBIX_SUCCESS_WITH_INFO : TROBIX_OK, TROBIX_TRACE_FRAME);
  } catch (viz::exception& e) {
    return traceReturn(impl::recordException(*this, e), TROBIX_TRACE_FRAME);
  }
}

}  // namespace TROBIX
