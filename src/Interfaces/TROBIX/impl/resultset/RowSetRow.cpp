// A row's columns read in one go: what getObject checks on every entry is
// checked once for the row, and each column goes straight to the read and
// conversion getObject itself ends in.

#include "Interfaces/TROBIX/impl/RowView.hpp"
#include "Interfaces/TROBIX/impl/conversion/LongdateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"

namespace TROBIX {

namespace {

// An indicator that asks a read to leave its buffer alone.
constexpr TROBIX_Length kIndicatorIgnore = -6;

}  // namespace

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
  // The translator of a column read here rather than through getObject;
  // null for one getObject reads.
  const auto ownRead = [&rs, &checked](const TROBIX_RowColumn& c) -> const Conversion::Translator* {
    const Conversion::Translator* translator =
        checked && c.size >= 0 && c.column >= 1 ? rs.getColumnTranslator(static_cast<unsigned>(c.column)) : nullptr;
    return translator == nullptr || translator->isLOBType() ? nullptr : translator;
  };
  // Whether the walker is on the current row: a read through getObject
  // leaves it wherever that read needed it.
  bool positioned = false;
  // The reply part of a row-wise chunk the cursor stands inside, and the
  // blank chopping of its connection, settled at the first column read
  // here after the walker was put on the row: what readAndConvertValue
  // would find out again at every column. Null where it has to (another
  // layout, no row, no chunk), and then each read goes its way.
  HeapResultSetPart* part = nullptr;
  bool chopBlanks = false;
  const Conversion::Translator* translator = count > 0 ? ownRead(columns[0]) : nullptr;
  for (; done < count; ++done) {
    TROBIX_RowColumn& c = columns[done];
    TROBIX_Retcode rc = TROBIX_OK;
    const Conversion::Translator* next = nullptr;
    if (translator == nullptr) {
      rc = rs.getObject(c.column, c.buffer, c.size, c.type, &c.indicator, c.terminate, nullptr);
      checked = entryChecksPass();
      positioned = false;
      part = nullptr;
      if (rc == TROBIX_OK && done + 1 < count) next = ownRead(columns[done + 1]);
    } else {
      // getObject's steps after its checks, in its order: both lists
      // cleared, the read position kept for the column read last, and a
      // failure listed on the result set too.
      // (A list with nothing in it is left as it is, as clear leaves it.)
      if (rs.m_error.getTotalErrorCount() != 0) rs.m_error.clear();
      if (rows.m_error.getTotalErrorCount() != 0) rows.m_error.clear();
      if (c.column != rows.m_lastgetobjectcolumn) {
        rows.m_lastgetobjectcolumn = c.column;
        rows.m_offset = 1;
      }
      // The read position outlives this read unless the next column is a
      // different one read here, which starts its own position whatever
      // becomes of it (getObject may refuse a column before it does).
      if (done + 1 < count) next = ownRead(columns[done + 1]);
      const bool kept = next == nullptr || columns[done + 1].column == c.column;
      if (!positioned && rs.m_positionstate == ResultSet::POSITION_INSIDE && rs.m_currentchunk != nullptr &&
          !rs.m_currentchunk->isColumnar() && !rs.m_currentchunk->isRowSlot()) {
        rs.m_currentchunk->positionHolder(rs.m_currentchunk->getCurrentOffset());
        rs.m_recordFormat = ResultSet::ROW_WISE;
        part = &rs.m_currentchunk->getDataPart();
        chopBlanks = rs.m_host.getChopBlanks();
        positioned = true;
      }
      const unsigned char* data = part == nullptr ? nullptr : part->getColumnData(c.column);
      if (data != nullptr && c.type == TROBIX_HOSTTYPE_ODBCTIMESTAMP && c.buffer != nullptr &&
          c.indicator != kIndicatorIgnore &&
          translator->getDataType() == Communication::Protocol::TypeCode_LONGDATE) {
        // What the translator's road comes to for this pair, without its
        // calls; it fails for no value.
        Conversion::LongdateTranslator::writeTimestamp(data, *static_cast<SQL_TIMESTAMP_STRUCT*>(c.buffer),
                                                       &c.indicator);
      } else if (data != nullptr) {
        TROBIX_Length delivered = -1;
        rc = ResultSet::convertWith(*translator, c.column, data, part->getValueSize(), c.type, c.buffer, c.size,
                                    &c.indicator, c.terminate, chopBlanks, rows.m_offset, 0, rows, rows.m_error,
                                    ResultSet::ROW_WISE, &delivered);
        if ((rc == TROBIX_OK && kept) || rc == TROBIX_DATA_TRUNC) {
          ResultSet::advanceReadOffset(*translator, rc, c.type, c.buffer, c.size, &c.indicator, c.terminate,
                                       delivered, rows.m_offset);
        }
      } else {
        // Every failure to find the value is reported there.
        rc = rs.readAndConvertValue(*translator, c.column, rows.m_offset, c.type, c.buffer, c.size, &c.indicator,
                                    c.terminate, rows, rows.m_error, {!positioned, kept});
      }
      positioned = true;
      if (rc != TROBIX_OK && rows.m_error && !rs.m_error) rs.m_error.assign(rows.m_error);
    }
    if (rc != TROBIX_OK) return rc;
    translator = next;
  }
  return TROBIX_OK;
}

}  // namespace TROBIX
