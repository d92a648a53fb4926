#pragma once
// The SQL trace of a chunk a writer sends: its header values, each number
// right-aligned in 9 columns, then a hex dump of the chunk image up to the
// end of its furthest segment.
//   ITAB INPUT CHUNK:
//       ROWCNT:            3    BOX_COMPL: YES    STR_COMPL: NO
//       TAB_OFF:          64    TAB_LEN:          24
//       STR_OFF:           0    STR_LEN:           0    STR_TOTAL:         0
//       BOX OFF:           0    BOX_LEN:           0
//           DATA:
//   <hex dump>

#include <cstdint>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

namespace TROBIX {

// `image` holds at least chunkImageEnd(header) bytes.
TraceOStream& traceItabChunk(TraceOStream& os, const BdxChunkHeader_v0_0& header, const unsigned char* image);

// The SQL trace of a chunk a select delivered into the caller's area: its
// address and header values as above, then the `placed` bytes the reply
// filled (0 when the server wrote the chunk itself).
//   ITAB RESULT CHUNK:<address>
//           HEADER:
//       ROWCNT: ...
//
//           DATA:
//   <hex dump>
// `area` holds at least the 64-byte header and `placed` bytes.
TraceOStream& traceItabResultChunk(TraceOStream& os, const unsigned char* area, std::uint64_t placed);

}  // namespace TROBIX
