// The request segment's builders of typed parts. They live with the parts they
// build, so that the segment views do not depend on the typed parts.
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace Communication {
namespace Protocol {

ParametersPart RequestSegment::addParametersPart() { return ParametersPart(AddPart(PartKind_Parameters)); }

SessionContextPart RequestSegment::addSessionContextPart() {
  return SessionContextPart(AddPart(PartKind_SessionContext));
}

ClientContextPart RequestSegment::addClientContextInfoPart() {
  return ClientContextPart(AddPart(PartKind_ClientContext));
}

LOBFlagPart RequestSegment::addLOBFlagPart() { return LOBFlagPart(AddPart(PartKind_LOBFlags)); }

ReadLOBRequestPart RequestSegment::addReadLOBPart() { return ReadLOBRequestPart(AddPart(PartKind_ReadLOBRequest)); }

}  // namespace Protocol
}  // namespace Communication
