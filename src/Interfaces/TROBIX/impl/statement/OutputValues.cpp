/*
 * Replaces or frees the copied values together with the reading place, so no place outlives the
 * values it counted in.
 */
#include "Interfaces/TROBIX/impl/statement/OutputValues.hpp"

namespace TROBIX {

void OutputValues::store(ClientConnectionID cstamp, const Communication::Protocol::OutputParametersPart& part,
                         int dataformat, viz::allocator& allocator, const std::uint8_t* tbegin,
                         const std::uint8_t* tend) {
  m_values.set(cstamp, part, dataformat, allocator, tbegin, tend);
  // No parameter from 1 up equals 0, so the first seek afterwards never counts as a continuation.
  m_lastgetobjcol = 0;
  m_offset = 1;
  m_unit = PositionUnit();
  m_lengthQuery.forget();
}

void OutputValues::clear() {
  m_values.release();
  m_lastgetobjcol = 0;
  m_offset = 1;
  m_unit = PositionUnit();
  m_lengthQuery.forget();
}

// With parameter 2 read up to place 9, seek(2, null) keeps 9 and returns true; seek(3, null) gives
// 1 and false.
bool OutputValues::seek(int paramindex, const TROBIX_Length* startposition) {
  bool continues = startposition == nullptr;
  if (paramindex != m_lastgetobjcol) {
    m_lastgetobjcol = paramindex;
    m_offset = 1;
    continues = false;
  }
  if (startposition != nullptr) m_offset = *startposition != 0 ? *startposition : 1;
  if (!continues) m_lengthQuery.forget();
  return continues;
}

}  // namespace TROBIX
