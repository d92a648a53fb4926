#pragma once
// TROBIX::OutputValues: the output values of a prepared statement's last
// execution, a copy of its reply's output-parameters part that stays
// readable after the reply is gone, and where getObject reads them: the
// parameter read last and the 1-based place its next piece starts at. A
// read of another parameter starts at 1 again; so does every new copy.
// One thread at a time, as its statement.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/lob/LOBReadSeries.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"
#include "Interfaces/TROBIX/impl/resultset/PositionUnit.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class OutputValues {
 public:
  OutputValues() = default;
  OutputValues(const OutputValues&) = delete;
  OutputValues& operator=(const OutputValues&) = delete;

  // Whether a copy is held.
  bool hasValues() const { return m_values.isValid(); }
  // The copy standing on its one row, for the converters and LOB readers,
  // which step through its columns.
  HeapResultSetPart& atFirstRow() {
    m_values.setRowOffset(0);
    return m_values;
  }
  // The value of output column `column` (1-based) in the row the copy
  // stands on; null when there is none.
  const unsigned char* columnData(std::int32_t column) { return m_values.getColumnData(column); }
  // The encoded size of the value columnData gave last.
  std::size_t valueSize() const { return m_values.getValueSize(); }

  // Takes a copy of `part` as HeapResultSetPart::set does (the type codes
  // are borrowed; raises viz::bad_alloc) and starts reading over.
  void store(ClientConnectionID cstamp, const Communication::Protocol::OutputParametersPart& part, int dataformat,
             viz::allocator& allocator, const std::uint8_t* tbegin, const std::uint8_t* tend);
  // Frees the copy and starts reading over.
  void clear();
  // Places a getObject of parameter `paramindex`: where the last read of it
  // ended, at 1 when another parameter was read last, or at
  // *startposition when one is given (0 stands for 1). True when the read
  // goes on where the last read of the parameter ended.
  [[nodiscard]] bool seek(int paramindex, const TROBIX_Length* startposition);
  // The place the next piece starts at.
  TROBIX_Length position() const { return m_offset; }
  // A read of the parameter ended before `position`.
  void moveTo(TROBIX_Length position) { m_offset = position; }
  // The unit the place counts in.
  PositionUnit& unit() { return m_unit; }
  // A length query made at the place; forgotten wherever it starts anew.
  LengthQuery& lengthQuery() { return m_lengthQuery; }

 private:
  HeapResultSetPart m_values;
  int m_lastgetobjcol = 0;
  TROBIX_Length m_offset = 1;
  PositionUnit m_unit;
  LengthQuery m_lengthQuery;
};

}  // namespace TROBIX
