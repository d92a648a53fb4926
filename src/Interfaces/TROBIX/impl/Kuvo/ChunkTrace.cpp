/*
 * Writes a chunk's header values and a hex dump of its bytes to the SQL trace. Both public
 * functions switch the stream to decimal and print the values through traceHeaderValues, but a
 * sent chunk is dumped up to its furthest segment and a received one for as many bytes as were
 * placed.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ChunkTrace.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

namespace {

// The blank after NO keeps the columns behind it aligned with YES.
const char* yesNo(bool flag) noexcept { return flag ? "YES" : "NO "; }

void traceHeaderValues(TraceOStream& os, const BdxChunkHeader_v0_0& h) {
  os << "    ROWCNT:    " << viz::setw(9) << h.row_cnt << "    BOX_COMPL: " << yesNo(h.box_complete)
     << "    STR_COMPL: " << yesNo(h.string_complete) << viz::endl;
  os << "    TAB_OFF:   " << viz::setw(9) << h.table_seg_offset << "    TAB_LEN:   " << viz::setw(9)
     << h.table_seg_size << viz::endl;
  os << "    STR_OFF:   " << viz::setw(9) << h.string_seg_offset << "    STR_LEN:   " << viz::setw(9)
     << h.string_seg_size << "    STR_TOTAL: " << viz::setw(9) << h.string_total_size << viz::endl;
  os << "    BOX OFF:   " << viz::setw(9) << h.box_seg_offset << "    BOX_LEN:   " << viz::setw(9) << h.box_seg_size
     << viz::endl;
}

}  // namespace

TraceOStream& traceItabChunk(TraceOStream& os, const BdxChunkHeader_v0_0& h, const unsigned char* image) {
  os << viz::dec << "ITAB INPUT CHUNK:" << viz::endl;
  traceHeaderValues(os, h);
  os << "        DATA:" << viz::endl;
  os << tracebuffer(image, static_cast<std::size_t>(chunkImageEnd(h)), 8);
  return os;
}

TraceOStream& traceItabResultChunk(TraceOStream& os, const unsigned char* area, std::uint64_t placed) {
  BdxChunkHeader_v0_0 h;
  // The header is read even when `placed` is 0.
  std::memcpy(&h, area, sizeof h);
  // Without the cast the stream would take the pointer for text and print the area's bytes.
  os << viz::dec << "ITAB RESULT CHUNK:" << static_cast<const void*>(area) << viz::endl;
  os << "        HEADER: " << viz::endl;
  traceHeaderValues(os, h);
  os << viz::endl << "        DATA:" << viz::endl;
  os << tracebuffer(area, static_cast<std::size_t>(placed), 8);
  return os;
}

}  // namespace TROBIX
