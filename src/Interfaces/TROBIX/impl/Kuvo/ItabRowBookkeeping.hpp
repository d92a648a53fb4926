#pragma once
// How many row counts the server answers for a chunk the writer sends. Lines
// of a chunk whose box or string data is incomplete are counted until a
// complete chunk arrives; that chunk then expects the lines accumulated over
// the incomplete chunks before it, not its own (a chunk completing lines the
// earlier ones began carries those lines again). A complete chunk after
// complete ones expects its own row_cnt.

#include <cstdint>

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"

namespace TROBIX {

class ItabRowBookkeeping {
 public:
  // The row counts the reply to this chunk must carry; 0 for an incomplete
  // chunk, whose lines are added to the pending ones.
  std::uint32_t expectedRowCounts(const BdxChunkHeader_v0_0& chunk) noexcept;

  std::uint32_t pendingRows() const noexcept { return m_alreadyTransferredRows; }

 private:
  std::uint32_t m_alreadyTransferredRows = 0;
};

}  // namespace TROBIX
