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
// resets the position to 1 (setOffset).

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {

class ResultSet;

class RowSet : public Conversion::TranslatorItem {
 public:
  // Over `resultset`, which owns the row set and outlives it. Takes over
  // `lock` for the error list (from the result set's runtime).
  RowSet(ResultSet& resultset, Runtime::Spinlock* lock, viz::allocator& allocator);
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;
  ~RowSet() override = default;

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
  // The result set calls this with 1 whenever its cursor moves.
  void setOffset(TROBIX_Length offset) { m_offset = offset; }
  TROBIX_Length getOffset() const { return m_offset; }
  // The number of the current row in the whole result.
  std::int64_t getDefaultRow() const;

  Error& error() { return m_error; }
  ResultSet& getResultSet() const { return *m_resultset; }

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

 private:
  ResultSet* const m_resultset;
  Error m_error;
  std::int32_t m_lastgetobjectcolumn;  // 0 before the first read
  TROBIX_Length m_offset;              // 1-based start of the next piece
};

}  // namespace TROBIX
