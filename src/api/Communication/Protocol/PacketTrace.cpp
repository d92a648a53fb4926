/*
 * Instantiates the shared trace templates for the standard stream, each operator or function only
 * choosing the request or reply layout and passing its arguments on.
 */
#include "api/Communication/Protocol/PacketTrace.hpp"

#include <ostream>

#include "api/Communication/Protocol/PacketTraceFormat.hpp"

namespace Communication {
namespace Protocol {

std::ostream& operator<<(std::ostream& os, const RequestPacket& packet) { return impl::tracePacket(os, packet, true); }
// The flag masks value-carrying parts even when no Command part in the request reveals a secret.
std::ostream& operator<<(std::ostream& os, const SecretValuesRequest& request) {
  return impl::tracePacket(os, request.packet, true, request.secretValues);
}
std::ostream& operator<<(std::ostream& os, const ReplyPacket& packet) { return impl::tracePacket(os, packet, false); }
std::ostream& operator<<(std::ostream& os, const _tracebuffer& buffer) { return impl::traceBuffer(os, buffer); }

// With no packet to bound the walk, the segment's own length field does, so that many bytes must
// be readable.
std::ostream& trace_segment(std::ostream& os, const RequestSegment& segment, int sgmno, int sgmcount,
                            bool isByteSwapNeeded) {
  return impl::traceSegment(os, segment, true, sgmno, sgmcount, isByteSwapNeeded);
}

std::ostream& trace_segment(std::ostream& os, const ReplySegment& segment, int sgmno, int sgmcount,
                            bool isByteSwapNeeded) {
  return impl::traceSegment(os, segment, false, sgmno, sgmcount, isByteSwapNeeded);
}

// Likewise bounded only by the part's own buffer length.
std::ostream& trace_part(std::ostream& os, int partno, const Part& part, bool isByteSwapNeeded) {
  return impl::tracePart(os, partno, part, isByteSwapNeeded);
}

}  // namespace Protocol
}  // namespace Communication
