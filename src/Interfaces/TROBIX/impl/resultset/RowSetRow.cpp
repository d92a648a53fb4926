// A row's columns read in one go: what getObject checks on every entry is
// checked once for the row, and each column goes straight to the read and
// conversion getObject itself ends in.

#include "Interfaces/TROBIX/impl/RowView.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"

namespace TROBIX {

TROBIX_Retcode RowSet::getRow(ResultSet& rs, TROBIX_RowColumn* columns, int count, int& done) {
  RowSet& rows = rs.m_rowset;
  done = 0;
  // The entry checks of getObject that pass for one column pass for the
  // next: reading a value that is not a LOB neither moves the cursor nor
  // talks to the server (a LOB read, which may, goes through getObject and
  // the checks are made anew after it). Where one fails, getObject itself
  // reports it. A trace writes lines of its own for every read, so with
  // one on each column takes getObject's way too.
  const auto entryChecksPass = [&rs]() {
    return !isTraceEnabled() && rs.m_host.isOpen() && !rs.m_fetcherror && !rs.m_reconnected && !rs.m_closed &&
           rs.m_host.checkResultValidity(rs.m_holdability, rs.m_transactioncount);
  };
  bool checked = entryChecksPass();
  for (; done < count; ++done) {
    TROBIX_RowColumn& c = columns[done];
    const Conversion::Translator* translator =
        checked && c.size >= 0 && c.column >= 1 ? rs.getColumnTranslator(static_cast<unsigned>(c.column)) : nullptr;
    TROBIX_Retcode rc = TROBIX_OK;
    if (translator == nullptr || translator->isLOBType()) {
      rc = rs.getObject(c.column, c.buffer, c.size, c.type, &c.indicator, c.terminate, nullptr);
      checked = entryChecksPass();
    } else {
      // getObject's steps after its checks, in its order: both lists
      // cleared, the read position kept for the column read last, and a
      // failure listed on the result set too.
      rs.m_error.clear();
      rows.m_error.clear();
      if (c.column != rows.m_lastgetobjectcolumn) {
        rows.m_lastgetobjectcolumn = c.column;
        rows.m_offset = 1;
      }
      rc = rs.readAndConvertValue(*translator, c.column, rows.m_offset, c.type, c.buffer, c.size, &c.indicator,
                                  c.terminate, rows, rows.m_error);
      if (rc != TROBIX_OK && rows.m_error && !rs.m_error) rs.m_error.assign(rows.m_error);
    }
    if (rc != TROBIX_OK) return rc;
  }
  return TROBIX_OK;
}

}  // namespace TROBIX
