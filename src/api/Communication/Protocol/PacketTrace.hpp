#pragma once
// The packet trace: readable text of request and reply packets, their
// segments and parts, and hex dumps of part data, as the client trace
// writes them when packet tracing is on.
//
// Every line ends with a newline. Fields of a packet that is not little
// endian are read byte-reversed for printing; the data dump shows the bytes
// as they are. The walk over segments and parts never reads beyond the
// var-part length, and a part's dump never beyond its segment. An
// unreachable segment or part is printed as invalid and ends its level.
// The authentication part is never dumped: its fields are listed, each
// field's bytes written as the mask "***". A Command part whose text may
// carry a secret is dumped with every literal masked (SqlTextMask.hpp); when
// it may, or the request is marked as one whose values are
// secret, every other part of its segment that may carry values is
// written as the mask alone.
// Writing to a toolkit stream without a stream buffer throws
// viz::null_pointer; the operators stop writing once the stream has failed.
// Each operator exists for the toolkit's stream and the standard one.

#include <cstddef>
#include <iosfwd>

#include "api/Communication/Protocol/EnumerationsTrace.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace Communication {
namespace Protocol {

// A byte range to dump: 16 bytes per 80-character line, each line preceded
// by `padding` spaces:
//   cols 0-6 offset (%7X) | col 7 '|' | cols 8.. two hex digits per byte,
//   3 columns apart | col 55 '|' | cols 56-71 the bytes as characters ('.'
//   below 32 as a signed char) | col 72 '|' | cols 73-79 spaces
struct _tracebuffer {
  const void* ptr;
  std::size_t size;
  int padding;
};

// A request of a statement that decided its values are secret (its text
// may carry a secret) though the request need not carry the text.
struct SecretValuesRequest {
  const RequestPacket& packet;
  bool secretValues;
};

std::ostream& operator<<(std::ostream& os, const RequestPacket& packet);
std::ostream& operator<<(std::ostream& os, const SecretValuesRequest& request);
std::ostream& operator<<(std::ostream& os, const ReplyPacket& packet);
std::ostream& operator<<(std::ostream& os, const _tracebuffer& buffer);
std::ostream& trace_segment(std::ostream& os, const RequestSegment& segment, int sgmno, int sgmcount,
                            bool isByteSwapNeeded);
std::ostream& trace_segment(std::ostream& os, const ReplySegment& segment, int sgmno, int sgmcount,
                            bool isByteSwapNeeded);
std::ostream& trace_part(std::ostream& os, int partno, const Part& part, bool isByteSwapNeeded);

VizOstream& operator<<(VizOstream& os, const RequestPacket& packet);
VizOstream& operator<<(VizOstream& os, const SecretValuesRequest& request);
VizOstream& operator<<(VizOstream& os, const ReplyPacket& packet);
VizOstream& operator<<(VizOstream& os, const _tracebuffer& buffer);
VizOstream& trace_segment(VizOstream& os, const RequestSegment& segment, int sgmno, int sgmcount,
                          bool isByteSwapNeeded);
VizOstream& trace_segment(VizOstream& os, const ReplySegment& segment, int sgmno, int sgmcount,
                          bool isByteSwapNeeded);
VizOstream& trace_part(VizOstream& os, int partno, const Part& part, bool isByteSwapNeeded);

}  // namespace Protocol
}  // namespace Communication
