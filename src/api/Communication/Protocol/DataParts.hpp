#pragma once
// Parts whose data is a fixed record, an array of fixed records or raw
// bytes: statement and result-set ids, table locations, fetch size, rows
// affected, command text, transaction id, stream data, and the output
// parameter and result-set rows.
//
// Layouts (positions from the data start, little endian):
//   StatementID, ResultSetID  8-byte ids one after another; count = ids
//   TableLocation             4-byte signed volume ids;     count = ids
//   FetchSize                 one 4-byte signed size;        count 1
//   RowsAffected              4-byte signed counts;          count = counts
//   Command                   the statement text;            count 1
//   TransactionID             one variable-length field (Part::AddVariableField)
//   StreamData                raw bytes
//   OutputParameters, ResultSet  rows in the translators' format; count = rows
// Example, a statement-id part holding ids 1 and 2:
//   01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00     (count 2, length 16)
//
// Readers check the index against the argument count and the record against
// the buffer length: PI_NOT_OK for an invalid part, PI_NO_DATA_FOUND past the
// last record or when a record is cut short.

#include <cstdint>

#include "api/Communication/Protocol/Part.hpp"

namespace Communication {
namespace Protocol {

// An array of fixed-size records with a read/write index.
template <unsigned RecordSize>
class RecordArrayPart : public Part {
 public:
  RecordArrayPart() noexcept = default;
  explicit RecordArrayPart(RawPart* raw) noexcept : Part(raw) {}
  explicit RecordArrayPart(const Part& part) noexcept : Part(part) {}

  int getIndex() const noexcept { return m_index; }
  void setIndex(int index) noexcept { m_index = index; }

 protected:
  // Appends one record, counts it and advances the index.
  PI_Retcode appendRecord(const void* record) noexcept {
    if (!isValid() || getRemainingBytes() < RecordSize) return PI_BUFFER_FULL;
    // Cannot fail: the room was checked above.
    (void)AddData(record, RecordSize);
    incrementArgumentCount();
    ++m_index;
    return PI_OK;
  }
  // Copies record m_index.
  PI_Retcode readRecord(void* record) const noexcept {
    if (!isValid()) return PI_NOT_OK;
    if (m_index < 0 || m_index >= getArgumentCount()) return PI_NO_DATA_FOUND;
    const std::uint64_t position = std::uint64_t{RecordSize} * static_cast<std::uint64_t>(m_index);
    if (!fits(static_cast<long long>(position), RecordSize)) return PI_NO_DATA_FOUND;
    return getData(record, static_cast<unsigned>(position), RecordSize);
  }

  int m_index = 0;
};

class StatementIDPart : public RecordArrayPart<8> {
 public:
  using RecordArrayPart::RecordArrayPart;
  // Needs 8 free bytes, else PI_BUFFER_FULL.
  PI_Retcode addStatementID(const unsigned char (&id)[8]) noexcept { return appendRecord(id); }
  PI_Retcode getStatementID(unsigned char (&id)[8]) const noexcept { return readRecord(id); }
};

class ResultSetIDPart : public RecordArrayPart<8> {
 public:
  using RecordArrayPart::RecordArrayPart;
  PI_Retcode addResultSetID(const unsigned char (&id)[8]) noexcept { return appendRecord(id); }
  PI_Retcode getResultSetID(unsigned char (&id)[8]) const noexcept { return readRecord(id); }
};

class TableLocationPart : public RecordArrayPart<4> {
 public:
  using RecordArrayPart::RecordArrayPart;
  PI_Retcode addVolumeID(const int& volumeID) noexcept { return appendRecord(&volumeID); }
  PI_Retcode getVolumeID(int& volumeID) const noexcept { return readRecord(&volumeID); }
};

class RowsAffectedPart : public RecordArrayPart<4> {
 public:
  using RecordArrayPart::RecordArrayPart;
  PI_Retcode addRowsAffected(int rows) noexcept { return appendRecord(&rows); }
  // The count at m_index.
  PI_Retcode getRowsAffected(int& rows) const noexcept { return readRecord(&rows); }
};

class FetchSizePart : public Part {
 public:
  using Part::Part;
  explicit FetchSizePart(const Part& part) noexcept : Part(part) {}
  // The 4 bytes at position 0; PI_NOT_OK for an invalid part or one shorter
  // than 4 bytes.
  PI_Retcode getFetchSize(int& fetchSize) const noexcept { return getData(&fetchSize, 0, sizeof fetchSize); }
};

class CommandPart : public Part {
 public:
  using Part::Part;
  explicit CommandPart(const Part& part) noexcept : Part(part) {}
  // Appends the text as one argument; PI_BUFFER_FULL (not counted) when it
  // does not fit.
  PI_Retcode addCommand(const void* text, unsigned length) noexcept;
  // The text and its length (the whole data).
  const unsigned char* getCommand(unsigned& length) const noexcept;
};

class TransactionIDPart : public Part {
 public:
  using Part::Part;
  explicit TransactionIDPart(const Part& part) noexcept : Part(part) {}
  // Writes the id as one variable-length field, counted; PI_BUFFER_FULL
  // without room.
  PI_Retcode addTransactionID(const unsigned char* id, unsigned length) noexcept;
  // The id's bytes and length; null when the field is NULL or malformed.
  const unsigned char* getTransactionID(unsigned& length) const noexcept;
};

class StreamDataPart : public Part {
 public:
  using Part::Part;
  explicit StreamDataPart(const Part& part) noexcept : Part(part) {}
  const unsigned char* getStreamData(unsigned& length) const noexcept {
    length = getLength();
    return getReadData();
  }
};

// Output parameter values of a procedure call, written by the translators
// straight into the part's free space.
class OutputParametersPart : public Part {
 public:
  using Part::Part;
  explicit OutputParametersPart(const Part& part) noexcept : Part(part) {}
  // Where the next bytes go and how many are free (null and 0 when invalid).
  unsigned char* GetBufferPointer(unsigned& maximumLength) const noexcept;
  // Adds the bytes written to the buffer length; PI_BUFFER_FULL when fewer
  // than written - extra bytes are free.
  PI_Retcode SetBytesWritten(unsigned numberOfBytesWritten, unsigned numberOfExtraBufBytes) noexcept;
};

// Result rows. The attributes carry the result-set state.
class ResultSetPart : public OutputParametersPart {
 public:
  using OutputParametersPart::OutputParametersPart;
  // Counts below 32767 in the 16-bit field, else -1 there and the count in
  // the 32-bit field.
  void SetNumberOfRows(int rows) noexcept { setArgumentCount(rows); }
  int getNumberOfRows() const noexcept { return getArgumentCount(); }
  void SetAllRowsFetched() noexcept { setAttributes(PartAttr_LastPacket); }
  void SetRowNotFound() noexcept { setAttributes(PartAttr_Row_not_found); }
  void SetResultSetClosed() noexcept { setAttributes(PartAttr_ResultSetClosed); }
};

}  // namespace Protocol
}  // namespace Communication
