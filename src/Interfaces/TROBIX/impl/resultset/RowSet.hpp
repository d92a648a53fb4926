#pragma once
// TROBIX::RowSet: the reading face of one result set. It fills the host
// variables bound to the result set's columns (fetch), reads one column of
// the current row into a host buffer, whole or piece by piece (getObject),
// and checks positions inside the row set (setPos).
//
// Every result set holds exactly one row set and destroys it with itself;
// the row set keeps a plain pointer back to it. The row set has an error
// list of its own, which its conversions report to; some checks record on
// the result set's list, which is the one the exported handles report.
// Nothing is thrown out of an operation. No lock: one thread at a time,
// like its result set.
//
// Piecewise reading: (last column read, next start position) starts at
// (0, 1). Reading another column starts it at 1, a start position moves it,
// each read moves it past what was delivered, and a move of the cursor
// resets the position to 1 (setOffset). A read with room for nothing asks
// for the length; asked again at the same place it is refused (LengthQuery).
//
// LOBs: the row set is the read host of the LOB values of its rows. It keeps
// one read state per (column, row) read, created by getObject, getLength
// and the bound-column fill, and the LOB handles that reads into LOB host
// types hand out; those handles name the row set's LOB item (a connection
// item of the result set's connection) as theirs. That item is the
// connection's (KeepAliveLOBHost::reuseLOBItem): the application may keep a
// handle past the row set, and the item then refuses it, whichever row set
// holds the item by then (LOB::getKey). The result set clears the
// read states when its cursor moves (and the handles too when it cannot go
// back) and everything when it closes. setKeepAlive moves a value onto the
// connection, which then outlives the cursor. Reads go through the
// connection's round trips (CursorHost::getLOBConnection).

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBReadSeries.hpp"
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueReaders.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/resultset/PositionUnit.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {

class Connection;
class HeapResultSetPart;
class ResultSet;
struct Parameter;
struct TROBIX_RowColumn;

namespace Conversion {
class Translator;
}  // namespace Conversion

class RowSet : public Conversion::TranslatorItem, public ReadLOBHost {
 public:
  // Over `resultset`, which owns the row set and outlives it. Takes over
  // `lock` for the error list (from the result set's runtime).
  RowSet(ResultSet& resultset, Runtime::Spinlock* lock, viz::allocator& allocator);
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;
  // Frees the LOB handles and read states, then the LOB item.
  ~RowSet() override;

  // Fills the bound columns with the current row set (the result set's
  // fetch); on any result but TROBIX_OK the result set's errors are copied
  // here. TROBIX_NO_DATA_FOUND passes through with "Row not found" listed.
  TROBIX_Retcode fetch();
  // Positioning inside a row set is not offered: validates `pos` (1-based)
  // and the cursor, then answers that the feature is not implemented.
  // Always TROBIX_NOT_OK.
  TROBIX_Retcode setPos(std::uint32_t pos);
  // Converts column `columnindex` (1-based) of the current row into the
  // host buffer `buf` of `buflen` bytes and host type `datatype`.
  // `lengthindicator` (may be null) receives the value's length or -1 for
  // NULL. `startpos` (may be null) starts the read at that 1-based position
  // (0 counts as 1); without it, a read of the same column goes on where
  // the last one stopped. `row` -1 is the current row; another row must lie
  // within the rows the last fetch delivered. `calledFromLOB` is for reads
  // through a LOB handle.
  TROBIX_Retcode getObject(std::int32_t columnindex, void* buf, TROBIX_Length buflen, TROBIX_HostType datatype,
                           TROBIX_Length* lengthindicator, bool terminate, TROBIX_Length* startpos, std::int64_t row,
                           bool calledFromLOB);
  // The reads of TROBIX_RowView::getRow on `resultset`'s current row:
  // columns[0..count) in order, each with the codes, entries and read
  // position of resultset.getObject(column, ..., startpos null), stopping
  // at the first that does not return TROBIX_OK; `done` counts those that
  // did. `valid`: the caller has just moved to the row at hand, finding
  // the result set open and valid (not closed, reconnected, failed in a
  // fetch or ended with its transaction) and putting the chunk's walker on
  // the row, with nothing since that could change either.
  static TROBIX_Retcode getRow(ResultSet& resultset, TROBIX_RowColumn* columns, int count, int& done,
                               bool valid = false);
  // The result set calls this with 1 whenever its cursor moves.
  void setOffset(TROBIX_Length offset) { m_offset = offset; }
  TROBIX_Length getOffset() const { return m_offset; }
  // The number of the current row in the whole result.
  std::int64_t getDefaultRow() const;
  // As a new row set is, for a reopened result set: no error, no read in
  // pieces, no fill pending. The column table stays: see forgetColumns.
  // Inline: every execute of a query restarts the kept row set, and the
  // call cost more than the stores.
  void restart() {
    m_error.clear();
    m_lastgetobjectcolumn = 0;
    m_offset = 1;
    m_lengthQuery.forget();
    m_pending.clear();
    // A result set mostly never read a LOB, and has no item to hand back.
    if (m_lobitem != nullptr) restartLOBs();
  }
  // The column table is learnt again at the next row read: for a result
  // whose translators are not the very ones it was learnt from.
  // The plan noted as read by them goes with it.
  void forgetColumns() {
    m_columnsknown = false;
    m_plannedmark = 0;
  }
  // Whether the column table is learnt, for the result it was learnt of.
  bool knowsColumns() const { return m_columnsknown; }
  // Whether a caller's plan of a row read, by its mark (see
  // TROBIX_PlannedRead), is known to be of the shapes the learnt columns
  // describe under the presentation choices `flags`: noted by notePlanned
  // while the columns are learnt, and forgotten with them.
  bool isPlanned(std::uint64_t mark, unsigned flags) const {
    return m_plannedmark == mark && mark != 0 && m_columnsknown && m_plannedflags == flags;
  }
  void notePlanned(std::uint64_t mark, unsigned flags) {
    m_plannedmark = m_columnsknown ? mark : 0;
    m_plannedflags = flags;
  }

  Error& error() { return m_error; }
  ResultSet& getResultSet() const { return *m_resultset; }

  // ---- LOB host: the calls of the handles made for this row set ----
  // Reads the handle's value from *posindicator (never null) into data in
  // the encoding of its host type; *posindicator becomes where the next read
  // starts. Errors 89 (the value's read state is gone: the cursor moved) and
  // those of the read.
  TROBIX_Retcode getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         TROBIX_Length* posindicator, bool terminate, bool calledFromLOB) override;
  // FindLOB from *posindicator (null: 1): TROBIX_NO_DATA_FOUND when absent
  // (*patternPosition untouched), else the 1-based match there; with
  // datalength above 0 the read from the match follows.
  TROBIX_Retcode getData(LOB* lob, void* data, TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                         TROBIX_Length* posindicator, void* pattern, TROBIX_Length patternLength,
                         TROBIX_Length* patternPosition, bool terminate, bool calledFromLOB) override;
  // Bytes of a BLOB handle, characters of a text handle; -1 with an error.
  // Rows of the current row set only (error 36 naming the row).
  TROBIX_Length getLength(LOB* lob) override;
  // Closes the handle's read state; TROBIX_NOT_OK (no error) without one.
  TROBIX_Retcode closeLOB(LOB* lob) override;
  // Moves the value of *lobdata onto the connection: on TROBIX_OK the two
  // fields name the connection and a kept-alive copy of the handle; on any
  // failure they are unchanged. Keep-alive cannot be switched off.
  TROBIX_Retcode setKeepAlive(bool keepalive, LOBOwner** lobconnectionitem, LOB** lobdata,
                              bool notrace) override;
  // The item LOB handles of this row set name; null without a connection
  // (or memory).
  LOBOwner* getLOBItem() override;
  // The cursor moved or fetched: the read states go, and with
  // `handlestoo` the handles.
  void clearLOBsOnMove(bool handlestoo) {
    // Every move comes here, and rows without LOB values leave nothing.
    if (getReadLOBCount() != 0 || (handlestoo && hasLOBs())) clearLOBsLeft(handlestoo);
  }
  // clearLOBsOnMove's work where a row left LOB values or handles.
  void clearLOBsLeft(bool handlestoo);

  // ---- The bound-column fill's LOB columns ----
  // Reads the LOB value of `translator`'s column in the current row of
  // `part` (absolute row `row`) into the bound `target` (a LOB host type
  // gets a handle); what the rows did not carry is read by finishLOBFill.
  // Errors go to the result set's list.
  TROBIX_Retcode fillLOB(const Conversion::Translator& translator, HeapResultSetPart& part, const Parameter& binding,
                         void* target, TROBIX_Length* indicator, std::int64_t row);
  // Completes the values fillLOB left unfinished, one after the other;
  // TROBIX_NOT_OK when a read failed or left an error. A value cut or
  // failed sets its row's status, unless an earlier column's result is
  // there.
  TROBIX_Retcode finishLOBFill();

  // ---- TranslatorItem: the result set's connection settings ----
  Error& getError() override { return m_error; }
  viz::allocator& getAllocator() const override;
  Runtime* getTraceRuntime() const override;
  int getDataFormatVersion() const override;
  bool getSpatialSupport() const override;
  bool getChopBlanks() const override;
  bool getChopBlanksInput() const override;
  bool getSpaceOption() const override;
  bool getKuvoTimeFormat() const override;
  bool getDisableKuvoTime() const override;
  char getDecimalSeparator() const override;
  int getClientSqlMode() const override;

 protected:
  TROBIX_Retcode fetchLOBChunk(ReadLOB& readlob, Conversion::TranslatorItem& citem) override;

 private:
  class LOBItem;
  // What a row read knows of each column of the result (column - 1),
  // learnt at the first row read of the result, and again after a reopen
  // that brings other translators (forgetColumns): the column's translator
  // where the row read converts the value itself (null for a LOB column,
  // which getObject reads), its wire type, and the value reader of the host
  // type the column was read as last, chosen again only when it is read as
  // another or the column's type changed.
  struct ColumnEntry {
    const Conversion::Translator* translator = nullptr;
    int wiretype = 0;
    bool chosen = false;
    TROBIX_HostType hosttype = TROBIX_HOSTTYPE_BINARY;
    Conversion::ValueReader reader = nullptr;

    Conversion::ValueReader readerFor(TROBIX_HostType host) {
      if (!chosen || hosttype != host) {
        chosen = true;
        hosttype = host;
        reader = Conversion::valueReaderOf(wiretype, host);
      }
      return reader;
    }
  };
  // A LOB value the fill read in part: the rest comes after the rows.
  struct PendingLOB {
    const Conversion::Translator* translator;
    ReadLOB* readlob;
    const Parameter* binding;
    void* target;
    TROBIX_Length* indicator;
    TROBIX_Length dataoffset;
  };

  // getObject of a LOB column.
  TROBIX_Retcode getLOBObject(const Conversion::Translator& translator, std::int32_t columnindex, void* buf,
                              TROBIX_Length buflen, TROBIX_HostType datatype, TROBIX_Length* lengthindicator,
                              bool terminate, TROBIX_Length* startpos, std::int64_t row);
  // The classic row part positioned on `row`; null with the error recorded
  // (the result set's position errors on its list).
  HeapResultSetPart* rowPart(std::int32_t column, std::int64_t row);
  // Puts the row part back on the cursor's row.
  void restoreRowPart();
  // A new read state of (column, row) from `part`, registered; null with
  // the reason on citem (none at all for a value the part lacks).
  ReadLOB* addRowReadLOB(const Conversion::Translator& translator, HeapResultSetPart& part,
                                     std::int64_t row, Conversion::TranslatorItem& citem);
  // Reads more of readlob while `rc` asks for it, through `translator`.
  TROBIX_Retcode completeRead(TROBIX_Retcode rc, const Conversion::Translator& translator,
                              ReadLOB& readlob, const Parameter& binding, void* buf,
                              TROBIX_Length* lengthindicator, TROBIX_Length buflen, TROBIX_Length& offset,
                              TROBIX_Length& dataoffset, Conversion::TranslatorItem& citem);
  // A new execute: the handles of the last one report their refusals as
  // those of a row set gone.
  void restartLOBs();
  // The failure of a call from a handle is told where its caller looks:
  // the handle's item and the result set.
  TROBIX_Retcode reportToHandle(TROBIX_Retcode rc);
  // A handle's call failed before reaching the row set (a write to a read
  // LOB): the error its item holds is told to the result set as well.
  void reportHandleError();
  Connection* lobConnection() const;
  // The entry of `column` (1-based) where the row read converts its value
  // itself, else null: a LOB column, an index outside the result, or no
  // table (without memory). Only after learnColumns for the result.
  ColumnEntry* ownEntryOf(std::int32_t column) {
    // One unsigned compare takes 1..columns.
    const std::size_t index = static_cast<std::uint32_t>(column) - 1u;
    if (index >= m_columns.size()) return nullptr;
    ColumnEntry& entry = m_columns[index];
    return entry.translator == nullptr ? nullptr : &entry;
  }
  // The part of getRow's reads from columns[i] on where each column is read
  // here (`entry` its entry), its value in the row-wise `part` the walker is
  // on and taken whole by its reader, with both error lists empty: those
  // reads as getRow makes them, each column's entry found on the way.
  // Returns the index of the first column it left (count after the last),
  // `entry` then that column's entry (null: read through getObject).
  int readByReaders(TROBIX_RowColumn* columns, int i, int count, HeapResultSetPart& part, bool chopBlanks,
                    ColumnEntry*& entry);
  // getRow's reads from columns[from] on, `entryFrom` the entry of that
  // column where `from` is past the first (null: read through getObject),
  // every read before it made and its lists and walker as the readers left
  // them.
  [[gnu::noinline]] static TROBIX_Retcode getRowFrom(ResultSet& resultset, TROBIX_RowColumn* columns, int count,
                                                     int& done, bool valid, int from, ColumnEntry* entryFrom);
  // Fits m_columns to the columns of the result set, which is open: one
  // entry a column, each reader kept where the column's type stayed. An
  // empty table where it cannot be made.
  [[gnu::noinline]] void learnColumns();

  // Whether a read of `hosttype` must first convert the read position of
  // the column read last into its unit; see PositionUnit.
  bool positionUnitChanges(TROBIX_HostType hosttype) const { return m_offsetUnit.changesFor(m_offset, hosttype); }
  // Converts the read position of `column` (`translator`'s, of the current
  // row) into the unit a read of `hosttype` counts in: PositionUnit::align.
  TROBIX_Retcode alignReadPosition(const Conversion::Translator& translator, std::int32_t column,
                                   TROBIX_HostType hosttype);
  // getObject's answer to a read of `column` into `hosttype` (`buflen`
  // bytes, `terminate`) that the conversion truncated: TROBIX_DATA_TRUNC,
  // or the refusal of a length query asked again at the same place. Out of
  // line: the reads that deliver the rest pay nothing for it.
  [[gnu::noinline]] TROBIX_Retcode answerTruncation(const Conversion::Translator& translator, std::int32_t column,
                                                    TROBIX_HostType hosttype, TROBIX_Length buflen, bool terminate);
  // After a read of `hosttype` that used the read position.
  void noteReadUnit(TROBIX_HostType hosttype) { m_offsetUnit.note(hosttype); }

  ResultSet* const m_resultset;
  Error m_error;
  std::int32_t m_lastgetobjectcolumn;  // 0 before the first read
  TROBIX_Length m_offset;              // 1-based start of the next piece
  PositionUnit m_offsetUnit;              // the unit m_offset counts in
  LengthQuery m_lengthQuery;           // the last getObject that truncated
  LOBItem* m_lobitem = nullptr;        // taken on first use, the connection's
  viz::vector<PendingLOB> m_pending;   // of the fill running
  viz::vector<ColumnEntry> m_columns;  // see ColumnEntry
  bool m_columnsknown = false;         // m_columns is the result's
  std::uint64_t m_plannedmark = 0;     // see notePlanned; 0 for none
  unsigned m_plannedflags = 0;
};

}  // namespace TROBIX
