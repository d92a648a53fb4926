#include "Interfaces/TROBIX/impl/Kuvo/ItabRowBookkeeping.hpp"

namespace TROBIX {

std::uint32_t ItabRowBookkeeping::expectedRowCounts(const BdxChunkHeader_v0_0& chunk) noexcept {
  if (!chunk.string_complete || !chunk.box_complete) {
    // Saturating: a count past 2^32 lines cannot be answered anyway, and a
    // wrapped count would expect a small, wrong number.
    const std::uint32_t room = ~std::uint32_t{0} - m_alreadyTransferredRows;
    m_alreadyTransferredRows += chunk.row_cnt < room ? chunk.row_cnt : room;
    return 0;
  }
  if (m_alreadyTransferredRows != 0) {
    const std::uint32_t expected = m_alreadyTransferredRows;
    m_alreadyTransferredRows = 0;
    return expected;
  }
  return chunk.row_cnt;
}

}  // namespace TROBIX
