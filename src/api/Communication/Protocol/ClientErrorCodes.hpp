#pragma once
// The registered error codes of the network layer (89001-89009) and of the
// client's transport and connection logic (200001-200505).
//
// Each code has an accessor named <namespace>__<code name>; its first call
// links the record into the toolkit's error registry, later calls return the
// same record, and concurrent first calls register it once. Throw sites name
// a code through the object of the code's own name in its namespace
// (`TROBIX::ERR_TROBIX_CONNECT_TIMEOUT`), which stands wherever a
// `const viz::error_code&` is expected:
//
//   viz::runtime_error e(__FILE__, __LINE__, TROBIX::ERR_TROBIX_INVALID_COMMUNICATIONURI);
//   e << viz::msgarg_text("uri", text);
//   viz::tThrow(e);
//
// Message texts and numbers are read by callers and kept as they are.

#include "viz/base/error_code.hpp"

const viz::error_code& Network__ERR_NETWORK_HOSTNAME_LOOKUP_ERROR();        // 89001
const viz::error_code& Network__ERR_NETWORK_SOCKET_ALREADY_CONNECTED();     // 89004
const viz::error_code& Network__ERR_NETWORK_INVALID_REMOTE_ADDRESS();       // 89005
const viz::error_code& Network__ERR_NETWORK_SYSTEM_CALL_FAILED();           // 89006
const viz::error_code& Network__ERR_NETWORK_ADDRESS_FAMILY_NOT_FOUND();     // 89007
const viz::error_code& Network__ERR_NETWORK_SOCKET_SHUTDOWN();              // 89008
const viz::error_code& Network__ERR_NETWORK_CONNECT_TIMEOUT();              // 89009

const viz::error_code& TROBIX__ERR_TROBIX_INVALID_PROPKEY();                // 200001
const viz::error_code& TROBIX__ERR_TROBIX_INVALID_COMMUNICATIONURI();       // 200100
const viz::error_code& TROBIX__ERR_TROBIX_SESSION_ALREADY_CONNECTED();      // 200101
const viz::error_code& TROBIX__ERR_TROBIX_SESSION_NOT_CONNECTED();          // 200102
const viz::error_code& TROBIX__ERR_TROBIX_INVALID_SESSIONID();              // 200103
const viz::error_code& TROBIX__ERR_TROBIX_PROTOCOL_ERROR();                 // 200104
const viz::error_code& TROBIX__ERR_TROBIX_TARGET_NOT_ONE_LANDSCAPE();       // 200105
const viz::error_code& TROBIX__ERR_TROBIX_PROTOCOL_ERROR_AUTHENTICATION();  // 200106
const viz::error_code& TROBIX__ERR_TROBIX_LOGON_CREDENTIAL_MISSING();       // 200107
const viz::error_code& TROBIX__ERR_TROBIX_REPLY_TOO_LARGE();                // 200108
const viz::error_code& TROBIX__ERR_TROBIX_CONNECT_TIMEOUT();                // 200109
const viz::error_code& TROBIX__ERR_TROBIX_SERVER_EXPECTS_TLS();             // 200110
const viz::error_code& TROBIX__ERR_TROBIX_TRACESHM_CANNOT_OPEN_FILE();      // 200302
const viz::error_code& TROBIX__ERR_TROBIX_TRACESHM_ALREADY_ATTACHED();      // 200303
const viz::error_code& TROBIX__ERR_TROBIX_TRANSACTION_STARTED_ON_OTHER_CONNECTION();  // 200501
const viz::error_code& TROBIX__ERR_TROBIX_NO_TRANSACTION_STARTED();         // 200502
const viz::error_code& TROBIX__ERR_TROBIX_NO_PRIMARY_CONNECTION_SET();      // 200503
const viz::error_code& TROBIX__ERR_TROBIX_NO_XA_TRANSACTION_STARTED();      // 200504
const viz::error_code& TROBIX__ERR_TROBIX_CONNECTION_NOT_MEMBER_OF_TRANSACTION();  // 200505

namespace TROBIX {

// Names one registered code by its accessor; converting it runs the
// accessor, so the record is registered on first use and never during
// static initialisation.
class NamedErrorCode {
 public:
  using Accessor = const viz::error_code& (*)();
  constexpr explicit NamedErrorCode(Accessor accessor) noexcept : m_accessor(accessor) {}
  operator const viz::error_code&() const { return m_accessor(); }
  const viz::error_code& get() const { return m_accessor(); }

 private:
  Accessor m_accessor;
};

inline constexpr NamedErrorCode ERR_TROBIX_INVALID_PROPKEY{&TROBIX__ERR_TROBIX_INVALID_PROPKEY};
inline constexpr NamedErrorCode ERR_TROBIX_INVALID_COMMUNICATIONURI{&TROBIX__ERR_TROBIX_INVALID_COMMUNICATIONURI};
inline constexpr NamedErrorCode ERR_TROBIX_SESSION_ALREADY_CONNECTED{&TROBIX__ERR_TROBIX_SESSION_ALREADY_CONNECTED};
inline constexpr NamedErrorCode ERR_TROBIX_SESSION_NOT_CONNECTED{&TROBIX__ERR_TROBIX_SESSION_NOT_CONNECTED};
inline constexpr NamedErrorCode ERR_TROBIX_INVALID_SESSIONID{&TROBIX__ERR_TROBIX_INVALID_SESSIONID};
inline constexpr NamedErrorCode ERR_TROBIX_PROTOCOL_ERROR{&TROBIX__ERR_TROBIX_PROTOCOL_ERROR};
inline constexpr NamedErrorCode ERR_TROBIX_TARGET_NOT_ONE_LANDSCAPE{&TROBIX__ERR_TROBIX_TARGET_NOT_ONE_LANDSCAPE};
inline constexpr NamedErrorCode ERR_TROBIX_PROTOCOL_ERROR_AUTHENTICATION{
    &TROBIX__ERR_TROBIX_PROTOCOL_ERROR_AUTHENTICATION};
inline constexpr NamedErrorCode ERR_TROBIX_LOGON_CREDENTIAL_MISSING{&TROBIX__ERR_TROBIX_LOGON_CREDENTIAL_MISSING};
inline constexpr NamedErrorCode ERR_TROBIX_REPLY_TOO_LARGE{&TROBIX__ERR_TROBIX_REPLY_TOO_LARGE};
inline constexpr NamedErrorCode ERR_TROBIX_CONNECT_TIMEOUT{&TROBIX__ERR_TROBIX_CONNECT_TIMEOUT};
inline constexpr NamedErrorCode ERR_TROBIX_SERVER_EXPECTS_TLS{&TROBIX__ERR_TROBIX_SERVER_EXPECTS_TLS};
inline constexpr NamedErrorCode ERR_TROBIX_TRACESHM_CANNOT_OPEN_FILE{&TROBIX__ERR_TROBIX_TRACESHM_CANNOT_OPEN_FILE};
inline constexpr NamedErrorCode ERR_TROBIX_TRACESHM_ALREADY_ATTACHED{&TROBIX__ERR_TROBIX_TRACESHM_ALREADY_ATTACHED};
inline constexpr NamedErrorCode ERR_TROBIX_TRANSACTION_STARTED_ON_OTHER_CONNECTION{
    &TROBIX__ERR_TROBIX_TRANSACTION_STARTED_ON_OTHER_CONNECTION};
inline constexpr NamedErrorCode ERR_TROBIX_NO_TRANSACTION_STARTED{&TROBIX__ERR_TROBIX_NO_TRANSACTION_STARTED};
inline constexpr NamedErrorCode ERR_TROBIX_NO_PRIMARY_CONNECTION_SET{&TROBIX__ERR_TROBIX_NO_PRIMARY_CONNECTION_SET};
inline constexpr NamedErrorCode ERR_TROBIX_NO_XA_TRANSACTION_STARTED{&TROBIX__ERR_TROBIX_NO_XA_TRANSACTION_STARTED};
inline constexpr NamedErrorCode ERR_TROBIX_CONNECTION_NOT_MEMBER_OF_TRANSACTION{
    &TROBIX__ERR_TROBIX_CONNECTION_NOT_MEMBER_OF_TRANSACTION};

}  // namespace TROBIX

namespace Network {

using NamedErrorCode = TROBIX::NamedErrorCode;

inline constexpr NamedErrorCode ERR_NETWORK_HOSTNAME_LOOKUP_ERROR{&Network__ERR_NETWORK_HOSTNAME_LOOKUP_ERROR};
inline constexpr NamedErrorCode ERR_NETWORK_SOCKET_ALREADY_CONNECTED{&Network__ERR_NETWORK_SOCKET_ALREADY_CONNECTED};
inline constexpr NamedErrorCode ERR_NETWORK_INVALID_REMOTE_ADDRESS{&Network__ERR_NETWORK_INVALID_REMOTE_ADDRESS};
inline constexpr NamedErrorCode ERR_NETWORK_SYSTEM_CALL_FAILED{&Network__ERR_NETWORK_SYSTEM_CALL_FAILED};
inline constexpr NamedErrorCode ERR_NETWORK_ADDRESS_FAMILY_NOT_FOUND{&Network__ERR_NETWORK_ADDRESS_FAMILY_NOT_FOUND};
inline constexpr NamedErrorCode ERR_NETWORK_SOCKET_SHUTDOWN{&Network__ERR_NETWORK_SOCKET_SHUTDOWN};
inline constexpr NamedErrorCode ERR_NETWORK_CONNECT_TIMEOUT{&Network__ERR_NETWORK_CONNECT_TIMEOUT};

}  // namespace Network
