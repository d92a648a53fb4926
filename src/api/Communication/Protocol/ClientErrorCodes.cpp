/*
 * Defines one accessor per error code, each holding a static record made of a number, a message
 * template and the code's symbolic name. Throw sites normally arrive through the NamedErrorCode
 * constants of the header, whose conversion calls the accessor, so a code enters the registry only
 * once something has asked for it. Names between dollar signs in a template are placeholders,
 * filled from the arguments of the same name that the throw site attaches to its exception.
 * Renaming a placeholder therefore means changing the throw sites that supply it.
 */
#include "api/Communication/Protocol/ClientErrorCodes.hpp"

// A function-local static is constructed once even when several threads make
// the first call together; its constructor links it into the registry.

const viz::error_code& Network__ERR_NETWORK_HOSTNAME_LOOKUP_ERROR() {
  // Takes three arguments: with host "nohost", gairc -2 and gaimsg "Name or service not known" the
  // text becomes "Cannot resolve host name 'nohost' rc=-2: Name or service not known".
  static const viz::impl::ErrorCodeImpl code(89001, "Cannot resolve host name '$host$' rc=$gairc$: $gaimsg$", "ERR_NETWORK_HOSTNAME_LOOKUP_ERROR");
  return code;
}

const viz::error_code& Network__ERR_NETWORK_SOCKET_ALREADY_CONNECTED() {
  static const viz::impl::ErrorCodeImpl code(89004, "Socket already connected", "ERR_NETWORK_SOCKET_ALREADY_CONNECTED");
  return code;
}

const viz::error_code& Network__ERR_NETWORK_INVALID_REMOTE_ADDRESS() {
  static const viz::impl::ErrorCodeImpl code(89005, "Invalid remote address", "ERR_NETWORK_INVALID_REMOTE_ADDRESS");
  return code;
}

const viz::error_code& Network__ERR_NETWORK_SYSTEM_CALL_FAILED() {
  // $host$ follows $sysmsg$ with nothing between them, so the argument has to bring its own
  // separator, as in " (db1:30015)" with its leading blank.
  static const viz::impl::ErrorCodeImpl code(89006, "System call '$call$' failed, rc=$sysrc$:$sysmsg$$host$", "ERR_NETWORK_SYSTEM_CALL_FAILED");
  return code;
}

const viz::error_code& Network__ERR_NETWORK_ADDRESS_FAMILY_NOT_FOUND() {
  static const viz::impl::ErrorCodeImpl code(89007, "Protocol not found for host name '$host$'", "ERR_NETWORK_ADDRESS_FAMILY_NOT_FOUND");
  return code;
}

const viz::error_code& Network__ERR_NETWORK_SOCKET_SHUTDOWN() {
  static const viz::impl::ErrorCodeImpl code(89008, "Socket closed by peer", "ERR_NETWORK_SOCKET_SHUTDOWN");
  return code;
}

const viz::error_code& Network__ERR_NETWORK_CONNECT_TIMEOUT() {
  // The unit is fixed in the text, so the argument must be in milliseconds: 5000 gives "Socket
  // connect timeout (5000 ms)".
  static const viz::impl::ErrorCodeImpl code(89009, "Socket connect timeout ($timeout$ ms)", "ERR_NETWORK_CONNECT_TIMEOUT");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_INVALID_PROPKEY() {
  static const viz::impl::ErrorCodeImpl code(200001, "Invalid argument: key is NULL or empty", "ERR_TROBIX_INVALID_PROPKEY");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_INVALID_COMMUNICATIONURI() {
  // The argument is attached under the name "uri"; the same spelling is needed for the text to be
  // filled.
  static const viz::impl::ErrorCodeImpl code(200100, "Invalid communication URI: $uri$", "ERR_TROBIX_INVALID_COMMUNICATIONURI");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_SESSION_ALREADY_CONNECTED() {
  static const viz::impl::ErrorCodeImpl code(200101, "Session already connected", "ERR_TROBIX_SESSION_ALREADY_CONNECTED");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_SESSION_NOT_CONNECTED() {
  static const viz::impl::ErrorCodeImpl code(200102, "Session not connected", "ERR_TROBIX_SESSION_NOT_CONNECTED");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_INVALID_SESSIONID() {
  // Expects the rejected ID as the argument "sessionid".
  static const viz::impl::ErrorCodeImpl code(200103, "Session ID $sessionid$ is not valid", "ERR_TROBIX_INVALID_SESSIONID");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_PROTOCOL_ERROR() {
  static const viz::impl::ErrorCodeImpl code(200104, "Protocol error", "ERR_TROBIX_PROTOCOL_ERROR");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_TARGET_NOT_ONE_LANDSCAPE() {
  static const viz::impl::ErrorCodeImpl code(200105, "Connection targets are not in one landscape", "ERR_TROBIX_TARGET_NOT_ONE_LANDSCAPE");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_PROTOCOL_ERROR_AUTHENTICATION() {
  // Separate from the general protocol error 200104, so that a caller can tell a bad
  // authentication packet by number alone.
  static const viz::impl::ErrorCodeImpl code(200106, "Protocol error, invalid authentication packet", "ERR_TROBIX_PROTOCOL_ERROR_AUTHENTICATION");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_LOGON_CREDENTIAL_MISSING() {
  static const viz::impl::ErrorCodeImpl code(200107, "Missing logon credential", "ERR_TROBIX_LOGON_CREDENTIAL_MISSING");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_REPLY_TOO_LARGE() {
  // The unit test pins this number, text and name, so a change here has to be made there too.
  static const viz::impl::ErrorCodeImpl code(200108, "Server reply too large", "ERR_TROBIX_REPLY_TOO_LARGE");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_CONNECT_TIMEOUT() {
  // Unlike the network layer's 89009, this template has no placeholder for the time limit.
  static const viz::impl::ErrorCodeImpl code(200109, "Connect timeout", "ERR_TROBIX_CONNECT_TIMEOUT");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_SERVER_EXPECTS_TLS() {
  // The wording stays tentative because a TLS record in the answer only suggests what the server
  // expects; it names the connect property to try.
  static const viz::impl::ErrorCodeImpl code(
      200110, "The server answered with a TLS record: it may expect TLS (connect property ENCRYPT)",
      "ERR_TROBIX_SERVER_EXPECTS_TLS");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_TRACESHM_CANNOT_OPEN_FILE() {
  // Uses the same argument names "sysrc" and "sysmsg" as the system call error 89006, plus "file"
  // for the path.
  static const viz::impl::ErrorCodeImpl code(200302, "Cannot open shared memory file $file$, rc=$sysrc$:$sysmsg$", "ERR_TROBIX_TRACESHM_CANNOT_OPEN_FILE");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_TRACESHM_ALREADY_ATTACHED() {
  static const viz::impl::ErrorCodeImpl code(200303, "Shared memory is already attached", "ERR_TROBIX_TRACESHM_ALREADY_ATTACHED");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_TRANSACTION_STARTED_ON_OTHER_CONNECTION() {
  // The 2005xx codes concern transactions; this one and 200502 speak of plain transactions, while
  // 200504 and 200505 speak of distributed ones.
  static const viz::impl::ErrorCodeImpl code(200501, "Write transaction already started on other connection", "ERR_TROBIX_TRANSACTION_STARTED_ON_OTHER_CONNECTION");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_NO_TRANSACTION_STARTED() {
  static const viz::impl::ErrorCodeImpl code(200502, "Expected started transaction", "ERR_TROBIX_NO_TRANSACTION_STARTED");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_NO_PRIMARY_CONNECTION_SET() {
  static const viz::impl::ErrorCodeImpl code(200503, "No primary connection set", "ERR_TROBIX_NO_PRIMARY_CONNECTION_SET");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_NO_XA_TRANSACTION_STARTED() {
  // Differs from 200502 only in asking for a distributed transaction, so the two numbers must not
  // be swapped at a throw site.
  static const viz::impl::ErrorCodeImpl code(200504, "Expected started distributed transaction", "ERR_TROBIX_NO_XA_TRANSACTION_STARTED");
  return code;
}

const viz::error_code& TROBIX__ERR_TROBIX_CONNECTION_NOT_MEMBER_OF_TRANSACTION() {
  // The argument "id" identifies the connection that is outside the distributed transaction.
  static const viz::impl::ErrorCodeImpl code(200505, "Connection $id$ is not member of distributed transaction", "ERR_TROBIX_CONNECTION_NOT_MEMBER_OF_TRANSACTION");
  return code;
}
