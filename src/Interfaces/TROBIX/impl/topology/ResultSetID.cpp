/*
 * Builds the trace text of both id types: each operator writes its own prefix, has writeIdBytes
 * add the eight bytes as hex, then appends the session number.
 */
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"

#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

void writeIdBytes(TraceOStream& os, const unsigned char* bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  char text[17];
  for (int i = 0; i < 8; ++i) {
    // High half first, so 0x2A gives "2A" and the bytes read in memory order.
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  text[16] = '\0';
  os << text;
}

}  // namespace

TraceOStream& operator<<(TraceOStream& os, const ResultSetID& id) {
  os << "RESULT[";
  writeIdBytes(os, id.data());
  os << ":" << id.getClientConnectionID() << "]";
  return os;
}

TraceOStream& operator<<(TraceOStream& os, const StatementID& id) {
  os << "STATEMENT[";
  writeIdBytes(os, id.data());
  os << ":" << id.getClientConnectionID() << "] ";
  return os;
}

}  // namespace TROBIX
