// A row's columns read in one go: what getObject checks on every entry is
// checked once for the row, and each column goes straight to the read and
// conversion getObject itself ends in.

#include "Interfaces/TROBIX/impl/RowView.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

RowSet::ColumnReader* RowSet::growReaderTable(int column) {
  const std::size_t count = m_resultset->getColumnCount();
  const std::size_t index = static_cast<std::size_t>(column - 1);
  try {
    m_readers.resize(index < count ? count : index + 1);
  } catch (const viz::bad_alloc&) {
    // Without a table every value goes the general way.
    return nullptr;
  }
  return &m_readers[index];
}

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
  // Whether both error lists are known to be empty: so after a read that
  // cleared them and a reader then took, else they are looked at again.
  bool listsEmpty = false;
  const Conversion::Translator* translator = count > 0 ? ownRead(columns[0]) : nullptr;
  for (; done < count; ++done) {
    TROBIX_RowColumn& c = columns[done];
    TROBIX_Retcode rc = TROBIX_OK;
    const Conversion::Translator* next = nullptr;
    if (translator == nullptr) {
      rc = rs.getObject(c.column, c.buffer, c.size, c.type, &c.indicator, c.terminate, nullptr);
      checked = entryChecksPass();
      listsEmpty = false;
      positioned = false;
      part = nullptr;
      if (rc == TROBIX_OK && done + 1 < count) next = ownRead(columns[done + 1]);
    } else {
      // getObject's steps after its checks, in its order: both lists
      // cleared, the read position kept for the column read last, and a
      // failure listed on the result set too.
      // (A list with nothing in it is left as it is, as clear leaves it;
      // a value a reader took listed nothing.)
      if (!listsEmpty) {
        if (rs.m_error.getTotalErrorCount() != 0) rs.m_error.clear();
        if (rows.m_error.getTotalErrorCount() != 0) rows.m_error.clear();
        listsEmpty = true;
      }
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
      bool byReader = false;
      if (data != nullptr) {
        ColumnReader* entry = rows.readerOf(c.column);
        const Conversion::ValueReader reader =
            entry == nullptr ? nullptr : entry->of(translator->getDataType(), c.type);
        rc = ResultSet::convertRowWiseValue(*translator, reader, c.column, data, part->getValueSize(), c.type,
                                            c.buffer, c.size, &c.indicator, c.terminate, chopBlanks, rows.m_offset,
                                            rows, rows.m_error, kept, byReader);
      } else {
        // Every failure to find the value is reported there.
        rc = rs.readAndConvertValue(*translator, c.column, rows.m_offset, c.type, c.buffer, c.size, &c.indicator,
                                    c.terminate, rows, rows.m_error, {!positioned, kept});
      }
      listsEmpty = byReader;
      positioned = true;
      if (rc != TROBIX_OK && rows.m_error && !rs.m_error) rs.m_error.assign(rows.m_error);
    }
    if (rc != TROBIX_OK) return rc;
    translator = next;
  }
  return TROBIX_OK;
}

}  // namespace TROBIX
