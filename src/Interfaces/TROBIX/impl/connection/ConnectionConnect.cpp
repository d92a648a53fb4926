// Connect: the anchor session of a connection, as the steps of ConnectAttempt.
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

#include "Interfaces/TROBIX/impl/connection/ConnectAttempt.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

TROBIX_Retcode Connection::connect(const char* servernode, TROBIX_Length servernodeLength, const char* sid,
                                   TROBIX_Length sidLength, const char* username, TROBIX_Length usernameLength,
                                   const char* password, TROBIX_Length passwordLength,
                                   TROBIX_StringEncoding userPasswordEncoding, const ConnectProperties& properties,
                                   ClientConnectionID* clientConnectionId) {
  return connect(servernode, servernodeLength, sid, sidLength, username, usernameLength, password, passwordLength,
                 userPasswordEncoding, properties, false, clientConnectionId);
}

TROBIX_Retcode Connection::connect(const char* servernode, TROBIX_Length servernodeLength, const char* sid,
                                   TROBIX_Length sidLength, const char* username, TROBIX_Length usernameLength,
                                   const char* password, TROBIX_Length passwordLength,
                                   TROBIX_StringEncoding userPasswordEncoding) {
  try {
    ConnectProperties properties(allocator);
    return connect(servernode, servernodeLength, sid, sidLength, username, usernameLength, password,
                   passwordLength, userPasswordEncoding, properties, false, nullptr);
  } catch (viz::bad_alloc& e) {
    e.mark_processed();
    error().addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
}

TROBIX_Retcode Connection::connect(const char*, TROBIX_Length, const char*, TROBIX_Length, TROBIX_StringEncoding,
                                   const ConnectProperties&) {
  clearError();
  error().setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "connect by URL", __FILE__, __LINE__);
  return TROBIX_NOT_OK;
}

TROBIX_Retcode Connection::connect(const char* servernode, TROBIX_Length servernodeLength, const char* sid,
                                   TROBIX_Length sidLength, const char* username, TROBIX_Length usernameLength,
                                   const char* password, TROBIX_Length passwordLength,
                                   TROBIX_StringEncoding userPasswordEncoding, const ConnectProperties& properties,
                                   bool reconnect, ClientConnectionID* clientConnectionId) {
  TROBIX_TRACE_METHOD(this, "Connection::connect");
  // The steps, in their order (ConnectAttempt.hpp), and why that order:
  // 1. checkProperties: the properties decide the time bound, the trace and
  //    what a host is asked for, so a malformed one is refused before
  //    anything of the logon is stored.
  // 2. storeLogon: the logon data are kept whole or not at all, before any
  //    host could see a cut name or password; the time bound starts here.
  // 3. resolveKey: the host list, user and password a secure-store key holds
  //    replace those given, so it is read after they are kept and before any
  //    host is built from them.
  // 4. connectToHosts: passes, each one checking the addresses, building the
  //    candidate hosts, trying them one by one in their order, following a
  //    database to its master, logging on and setting the session up as the
  //    anchor. A redirect, a slave, mismatching options or a cache read
  //    again restart the pass, a bounded number of times.
  // A reconnect runs the same steps with the logon it saved (`reconnect`).
  // Writes lost before a connect of the caller's own are no news to it: the
  // connection it opens now starts with nothing.
  if (!reconnect) m_transaction.clearLost();
  bool traceenabled = false;
  runtime.updateTraceFlags(traceenabled);
  ConnectAttempt attempt(*this, properties, reconnect, clientConnectionId);
  TROBIX_Retcode result = TROBIX_NOT_OK;
  try {
    const ConnectAttempt::LogonArguments logon{
        servernode, servernodeLength, sid, sidLength, username, usernameLength, password, passwordLength,
        userPasswordEncoding};
    if (attempt.checkProperties() && attempt.storeLogon(logon)) {
      attempt.resolveKey();
      result = attempt.connectToHosts();
    }
  } catch (viz::bad_alloc& e) {
    e.mark_processed();
    // release only closes what is open and always returns TROBIX_OK.
    (void)release(false, false);
    error().addMemoryAllocationFailed(1);
  } catch (viz::exception& e) {
    attempt.failOn(e);
  }
  return traceReturn(result, TROBIX_TRACE_FRAME);
}

}  // namespace TROBIX
