// The split array execution of a prepared statement: which arrays take it,
// and the call that runs them through an execution context.
#include <algorithm>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementExecutionContext.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// Whether one of `rows` column-wise indicators asks for its value later
// (-2, or -100 and below). Runs of eight whose values are all -1 or more
// (the common case) are ruled out by one sign test the compiler can do in
// vector registers; the others are tested value by value.
bool anyColumnDataAtExecute(const TROBIX_Length* indicators, std::int64_t rows) {
  constexpr int kRun = 8;
  std::int64_t row = 0;
  bool found = false;
  for (; row + kRun <= rows; row += kRun) {
    std::uint64_t belowMinusOne = 0;
    for (int k = 0; k < kRun; ++k) belowMinusOne |= static_cast<std::uint64_t>(indicators[row + k] + 1);
    if ((belowMinusOne >> 63) == 0) continue;
    for (int k = 0; k < kRun; ++k) found |= isDataAtExecute(indicators + row + k);
  }
  for (; row < rows; ++row) found |= isDataAtExecute(indicators + row);
  return found;
}

}  // namespace

bool PreparedStatement::anyDataAtExecute(const Parameter& parameter) const {
  if (parameter.m_lengthindicator == nullptr) return false;
  const std::int64_t rows = getRowArraySize();
  const TROBIX_Length rowsize = static_cast<TROBIX_Length>(m_bindingtype);
  if (rowsize == 0) return anyColumnDataAtExecute(parameter.m_lengthindicator, rows);
  for (std::int64_t row = 0; row < rows; ++row) {
    if (isDataAtExecute(Conversion::impl::rowIndicator(parameter, row, rowsize))) return true;
  }
  return false;
}

bool PreparedStatement::isSplitCandidate() const {
  if (m_parseinfo == nullptr || m_parseinfo->hasLOB() || m_parseinfo->getFunctionCode() != P::FunctionCode_Insert ||
      getConnection()->getAutoCommit())
    return false;
  const unsigned count = m_parseinfo->getParameterCount();
  for (unsigned i = 1; i <= count && i <= m_parameters.size(); ++i) {
    if (!m_parseinfo->getParameterTranslator(i)->isInput()) continue;
    const Parameter& parameter = m_parameters[i - 1];
    // LOB values bound to other columns, tables and data asked for later
    // are served by the one stream.
    if (isHostLOBType(parameter.m_hosttype) || parameter.m_hosttype == TROBIX_HOSTTYPE_KUVO_ITAB) return false;
    if (anyDataAtExecute(parameter)) return false;
  }
  return true;
}

TROBIX_Retcode PreparedStatement::executeBatch2() { return executeBatch2(false); }

TROBIX_Retcode PreparedStatement::executeBatch2(bool candidate) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::executeBatch2");
  return impl::guarded(*this, [this, candidate] { return executeSplit(candidate); });
}

bool PreparedStatement::arrayEndsEarly(std::int64_t rows, TROBIX_Retcode& rc) {
  if (m_status == STATUS_KEEP) {
    // A value of data at execute is still awaited: the row status of a
    // single row stays as it is.
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_DATA_EXPECTED);
    if (rows > 1) {
      std::fill(m_rowstatusarray.begin(), m_rowstatusarray.end(), TROBIX_EXECUTE_FAILED);
      setErrorForEachBatchRowFailed(TROBIX_NOT_OK);
    }
    rc = TROBIX_NOT_OK;
    return true;
  }
  // Cannot fail: clearParameters accepts the state just tested.
  if (m_status == STATUS_LOBSCLOSED) (void)clearParameters(false, true);
  if (rows != 1) return false;
  rc = executeRow();
  return true;
}

TROBIX_Retcode PreparedStatement::executeSplit(bool candidate) {
  const std::int64_t rows = getRowArraySize();
  TROBIX_Retcode early = TROBIX_OK;
  if (arrayEndsEarly(rows, early)) return early;
  m_trace.batch(rows, getConnection()->getAutoCommit());
  std::fill(m_rowstatusarray.begin(), m_rowstatusarray.end(), TROBIX_EXECUTE_FAILED);
  const auto fail = [this]() {
    setErrorForEachBatchRowFailed(TROBIX_NOT_OK);
    return TROBIX_NOT_OK;
  };
  if (resetResults(false, true) != TROBIX_OK || assertOpen() != TROBIX_OK) return fail();
  if (m_parseinfo == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NOTPREPARED);
    return fail();
  }
  count(EXECUTECOUNT_STMT);
  addExecuteStatistic();
  if (m_parseinfo->isQuery()) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_RESULTSET);
    return fail();
  }
  clearError();
  if (m_parseinfo->getOutputParameterCount() != 0) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_OUTPUTPARAM);
    return fail();
  }
  StatementExecutionContext context(this, candidate);
  if (error()) return fail();
  const TROBIX_Retcode rc = context.processData(true);
  // Data at execute never comes from a split stream (it keeps such arrays
  // on the one stream), so no context outlives the call.
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) traceErroneousBatchRows();
  setErrorForEachBatchRowFailed(rc);
  return rc;
}

}  // namespace TROBIX
