// Connect: the anchor session of a connection.
#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"

namespace TROBIX {

TROBIX_Retcode Connection::connect(const char*, TROBIX_Length, const char*, TROBIX_Length, const char*,
                                   TROBIX_Length, const char*, TROBIX_Length, TROBIX_StringEncoding,
                                   const ConnectProperties&, bool, ClientConnectionID* clientConnectionId) {
  TROBIX_TRACE_METHOD(this, "Connection::connect");
  // The id is optional. It is cleared before anything else, so a caller that ignores the return
  // code finds 0 and not an old id.
  if (clientConnectionId != nullptr) *clientConnectionId = 0;
  // Recorded on the connection before returning, so the caller finds the reason for TROBIX_NOT_OK
  // in error().
  error().setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
  return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
}

}  // namespace TROBIX
