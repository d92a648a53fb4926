// A row's columns read in one go: what getObject checks on every entry is
// checked once for the row, and each column goes straight to the read and
// conversion getObject itself ends in.

#include "Interfaces/TROBIX/impl/resultset/RowView.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchInfo.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

void RowSet::learnColumns() {
  m_columnsknown = true;
  // The result's translators as the result set answers for them, asked of
  // its fetch information straight, without a virtual call per column.
  const FetchInfo* info = m_resultset->m_fetchinfo;
  const std::size_t count = info == nullptr ? 0 : info->getColumnCount();
  // A query run again has the table of its size already.
  if (m_columns.size() != count) {
    try {
      m_columns.resize(count);
    } catch (const viz::bad_alloc&) {
      // Without a table every value goes the general way.
      m_columns.clear();
      return;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    ColumnEntry& entry = m_columns[i];
    const Conversion::Translator* translator = info->getColumnTranslator(i + 1);
    entry.translator = translator == nullptr || translator->isLOBType() ? nullptr : translator;
    const int wiretype = translator == nullptr ? 0 : translator->getDataType();
    if (entry.wiretype != wiretype) {
      entry.wiretype = wiretype;
      entry.chosen = false;
    }
  }
}

TROBIX_Retcode RowSet::getRow(ResultSet& rs, TROBIX_RowColumn* columns, int count, int& done, bool valid) {
  RowSet& rows = rs.m_rowset;
  done = 0;
  // The usual read right after a move at hand, as getRowFrom makes it up to
  // its first call of readByReaders: no trace, the table learnt, the first
  // column read here and the walker on a row-wise part. Without the frame
  // of every other way, which costs a row of a few columns more than their
  // reads. Where the readers leave a column, getRowFrom goes on from it.
  if (!valid || count <= 0 || isTraceEnabled() || !rows.m_columnsknown || columns[0].size < 0) {
    return getRowFrom(rs, columns, count, done, valid, 0, nullptr);
  }
  ColumnEntry* entry = rows.ownEntryOf(columns[0].column);
  FetchChunk* const chunk = rs.m_currentchunk;
  if (entry == nullptr || rs.m_positionstate != ResultSet::POSITION_INSIDE || chunk == nullptr ||
      chunk->isColumnar() || chunk->isRowSlot()) {
    return getRowFrom(rs, columns, count, done, valid, 0, nullptr);
  }
  rs.m_error.clear();
  rows.m_error.clear();
  rs.m_recordFormat = ResultSet::ROW_WISE;
  const int i = rows.readByReaders(columns, 0, count, chunk->getDataPart(), rs.m_host.getChopBlanks(), entry);
  if (i >= count) {
    done = count;
    return TROBIX_OK;
  }
  return getRowFrom(rs, columns, count, done, valid, i, entry);
}

TROBIX_Retcode RowSet::getRowFrom(ResultSet& rs, TROBIX_RowColumn* columns, int count, int& done, bool valid,
                                  int from, ColumnEntry* entryFrom) {
  RowSet& rows = rs.m_rowset;
  done = from;
  // The entry checks of getObject that pass for one column pass for the
  // next: reading a value that is not a LOB neither moves the cursor nor
  // talks to the server (a LOB read, which may, goes through getObject and
  // the checks are made anew after it). Where one fails, getObject itself
  // reports it. A trace writes lines of its own for every read, so with
  // one on each column takes getObject's way too.
  // Where they pass, the column table is the result's. `valid`: the
  // result set was just found open and valid, so only the trace is asked.
  const auto entryChecksPass = [&rs, &rows](bool known) {
    const bool pass = !isTraceEnabled() &&
                      (known || (rs.m_host.isOpen() && !rs.m_fetcherror && !rs.m_reconnected && !rs.m_closed &&
                                 rs.m_host.checkResultValidity(rs.m_holdability, rs.m_transactioncount)));
    if (pass && !rows.m_columnsknown) rows.learnColumns();
    return pass;
  };
  bool checked = entryChecksPass(valid);
  // The column's entry where it is read here rather than through
  // getObject; null for one getObject reads. The table is looked at only
  // while the checks pass, so only while the result set is open, and is
  // the result's then.
  const auto ownRead = [&rows, &checked](const TROBIX_RowColumn& c) -> ColumnEntry* {
    return checked && c.size >= 0 ? rows.ownEntryOf(c.column) : nullptr;
  };
  // Whether the walker is on the current row: a read through getObject
  // leaves it wherever that read needed it.
  bool positioned = false;
  // Whether the walker stands on the current row already: so right after
  // a move at hand (`valid`), which put it there, until a read through
  // getObject takes it elsewhere.
  bool placed = valid;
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
  ColumnEntry* entry = from > 0 ? entryFrom : count > 0 ? ownRead(columns[0]) : nullptr;
  // Counted here and told on the way out, also when a read throws: `done`
  // is the caller's, and the compiler would write it out on every column.
  int i = from;
  struct Tell {
    int& done;
    const int& i;
    ~Tell() { done = i; }
  } tell{done, i};
  // getObject's first steps of a read here, made once for the columns
  // after them unless a read undoes them: both lists cleared (a list with
  // nothing in it is left as it is, as clear leaves it; a value a reader
  // took listed nothing) and the walker put on the row.
  const auto settle = [&]() {
    if (!listsEmpty) {
      rs.m_error.clear();
      rows.m_error.clear();
      listsEmpty = true;
    }
    if (!positioned && rs.m_positionstate == ResultSet::POSITION_INSIDE && rs.m_currentchunk != nullptr &&
        !rs.m_currentchunk->isColumnar() && !rs.m_currentchunk->isRowSlot()) {
      if (!placed) rs.m_currentchunk->positionHolder(rs.m_currentchunk->getCurrentOffset());
      rs.m_recordFormat = ResultSet::ROW_WISE;
      part = &rs.m_currentchunk->getDataPart();
      chopBlanks = rs.m_host.getChopBlanks();
      positioned = true;
    }
  };
  for (; i < count; ++i) {
    if (entry != nullptr) {
      settle();
      // Where the walker is on a row-wise part, the columns are mostly
      // read by their readers, one after the other.
      if (part != nullptr) {
        i = rows.readByReaders(columns, i, count, *part, chopBlanks, entry);
        if (i >= count) break;
      }
    }
    TROBIX_RowColumn& c = columns[i];
    TROBIX_Retcode rc = TROBIX_OK;
    ColumnEntry* next = nullptr;
    if (entry == nullptr) {
      rc = rs.getObject(c.column, c.buffer, c.size, c.type, &c.indicator, c.terminate, nullptr);
      checked = entryChecksPass(false);
      listsEmpty = false;
      positioned = false;
      placed = false;
      part = nullptr;
      if (rc == TROBIX_OK && i + 1 < count) next = ownRead(columns[i + 1]);
    } else {
      // The rest of getObject's steps after its checks, in its order: the
      // read position kept for the column read last, and a failure listed
      // on the result set too.
      if (c.column != rows.m_lastgetobjectcolumn) {
        rows.m_lastgetobjectcolumn = c.column;
        rows.m_offset = 1;
      }
      // The read position outlives this read unless the next column is a
      // different one read here, which starts its own position whatever
      // becomes of it (getObject may refuse a column before it does).
      if (i + 1 < count) next = ownRead(columns[i + 1]);
      const bool kept = next == nullptr || columns[i + 1].column == c.column;
      const Conversion::Translator& translator = *entry->translator;
      const unsigned char* data = part == nullptr ? nullptr : part->getColumnData(c.column);
      bool byReader = false;
      const bool realigned = rows.positionUnitChanges(c.type);
      if (realigned) {
        rc = rows.alignReadPosition(translator, c.column, c.type);
        // Its reads of the value may have put the walker anywhere.
        positioned = false;
        part = nullptr;
        data = nullptr;
      }
      if (rc != TROBIX_OK) {
        // Refused where the read cannot go on exactly: listed on the row set.
      } else if (data != nullptr) {
        rc = ResultSet::convertRowWiseValue(translator, entry->readerFor(c.type), c.column, data,
                                            part->getValueSize(), c.type, c.buffer, c.size, &c.indicator,
                                            c.terminate, chopBlanks, rows.m_offset, rows, rows.m_error, kept,
                                            byReader);
      } else {
        // Every failure to find the value is reported there.
        rc = rs.readAndConvertValue(translator, c.column, rows.m_offset, c.type, c.buffer, c.size, &c.indicator,
                                    c.terminate, rows, rows.m_error, {!positioned, kept});
      }
      // A refused realignment leaves the position as it was, in its unit.
      if (!realigned || rc == TROBIX_OK) rows.noteReadUnit(c.type);
      listsEmpty = byReader;
      positioned = true;
      if (rc != TROBIX_OK && rows.m_error && !rs.m_error) rs.m_error.assign(rows.m_error);
    }
    if (rc != TROBIX_OK) return rc;
    entry = next;
  }
  return TROBIX_OK;
}

// In line into getRow, its one caller: a row of a few columns would spend
// more on the call than on the readers.
[[gnu::always_inline]] inline int RowSet::readByReaders(TROBIX_RowColumn* columns, int i, int count,
                                                        HeapResultSetPart& part, bool chopBlanks,
                                                        ColumnEntry*& entry) {
  // Kept here and written back on the way out, where the readers, called
  // through pointers, would have them read again after every value. The
  // table is made (`entry` is in it), and nothing here changes it.
  ColumnEntry* const table = m_columns.data();
  const std::size_t tablesize = m_columns.size();
  std::int32_t lastcolumn = m_lastgetobjectcolumn;
  TROBIX_Length offset = m_offset;
  ColumnEntry* current = entry;
  const int first = i;
  int at;
  for (;;) {
    TROBIX_RowColumn& c = columns[i];
    if (c.column != lastcolumn) {
      lastcolumn = c.column;
      offset = 1;
    } else if (offset != 1) {
      // A read in pieces goes on: the readers take first reads only.
      at = i;
      break;
    }
    const unsigned char* data = part.getColumnData(c.column);
    const Conversion::ValueReader reader = data == nullptr ? nullptr : current->readerFor(c.type);
    if (reader == nullptr) {
      at = i;
      break;
    }
    // The next column's entry, as ownEntryOf finds it: the checks that
    // passed for this column pass for it.
    const int after = i + 1;
    ColumnEntry* next = nullptr;
    if (after < count && columns[after].size >= 0) {
      const std::size_t index = static_cast<std::uint32_t>(columns[after].column) - 1u;
      if (index < tablesize && table[index].translator != nullptr) next = &table[index];
    }
    TROBIX_Length moved = 0;
    if (!reader(data, part.getValueSize(), {c.buffer, c.size, &c.indicator, c.terminate, chopBlanks}, moved)) {
      at = i;
      break;
    }
    // As convertRowWiseValue moves the read position of a value a reader
    // took.
    if (next == nullptr || columns[after].column == c.column) offset += moved;
    current = next;
    if (next == nullptr) {
      // The end of the row, the common way out, written out here: one way
      // out for every case, or a lambda for each, costs a row read of one
      // column several instructions more.
      m_lastgetobjectcolumn = lastcolumn;
      m_offset = offset;
      entry = current;
      noteReadUnit(c.type);
      return after;
    }
    i = after;
  }
  m_lastgetobjectcolumn = lastcolumn;
  m_offset = offset;
  entry = current;
  // Once for the call, where a value was read: the readers take a column's
  // first read only, whose position unit is its host type's.
  if (at > first) noteReadUnit(columns[at - 1].type);
  return at;
}

}  // namespace TROBIX
