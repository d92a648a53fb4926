#pragma once
// TROBIX::ConnectAttempt: one connect of a Connection (the application's or
// a reconnect's) as named steps, and what the steps share: the properties
// the connect was called with, its time bound, the warning it carries to
// its end and the restarts it has spent. Connection::connect runs the steps
// in their order and says why that order.
//
// One lives on the stack of one connect, on the connecting thread; the
// connection and the properties must outlive it. A step records its
// failure in the connection's error list; exceptions pass through to
// Connection::connect, which answers them with failOn.

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/runtime/StopWatch.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {

class ConnectAttempt {
 public:
  // The logon as the caller handed it over: lengths in bytes, -3 for
  // zero-terminated; a null text was not given. The server node and SID
  // are ASCII, the user name and password in `encoding`.
  struct LogonArguments {
    const char* servernode;
    TROBIX_Length servernodeLength;
    const char* sid;
    TROBIX_Length sidLength;
    const char* username;
    TROBIX_Length usernameLength;
    const char* password;
    TROBIX_Length passwordLength;
    TROBIX_StringEncoding encoding;
  };

  // `properties` are the caller's (the connection's own on a connect that
  // passes them back); `clientConnectionId`, when not null, takes the new
  // anchor session's id. Nothing is done yet.
  ConnectAttempt(Connection& connection, const ConnectProperties& properties, bool reconnect,
                 ClientConnectionID* clientConnectionId);
  ConnectAttempt(const ConnectAttempt&) = delete;
  ConnectAttempt& operator=(const ConnectAttempt&) = delete;

  // 1. Takes the properties, fills in their defaults and refuses a
  //    malformed one; false with the error recorded.
  bool checkProperties();
  // 2. Starts the connect's time bound and keeps the logon data, each value
  //    whole or none (false then, with the character conversion error).
  bool storeLogon(const LogonArguments& logon);
  // 3. Resolves a secure-store key of the properties into host list, user
  //    and password; a failure is kept for the first pass to report.
  void resolveKey();
  // 4. Passes over the candidate hosts until one session is logged on and
  //    set up as the anchor: TROBIX_OK, TROBIX_SUCCESS_WITH_INFO with the
  //    warning in the error list, or TROBIX_NOT_OK with the reason.
  TROBIX_Retcode connectToHosts();

  // An exception other than viz::bad_alloc out of a step: the sessions go
  // and the error list says why (two systems in one host list, or an
  // unexpected exception). `e` is marked processed.
  void failOn(viz::exception& e);

 private:
  // How a step ends: the pass goes on to its next step, starts again from
  // its first (a restart), or the connect is over with m_result.
  enum class Step { Next, Again, Done };
  // What the steps of one pass share (ConnectAttemptHosts.cpp).
  struct Pass;

  // One pass: the steps below, in this order (ConnectAttemptHosts.cpp but
  // checkAddress, which reads what the caller gave, in ConnectAttempt.cpp).
  Step runPass();
  // The host list's addresses, refused before any host is tried.
  bool checkAddress();
  // The system of the host list and its distribution mode; `masterVolume`
  // takes the master volume known before the logon.
  bool chooseSystem(VolumeID& masterVolume);
  // The candidate hosts, in the order they are tried.
  void buildCandidateHosts(Pass& pass);
  // Tries the candidates in their order until one opens, within the time
  // bound.
  Step openSession(Pass& pass);
  // A session for the host `location` names, not yet open.
  viz::smart_ptr<PhysicalConnection> newSession(const Pass& pass, const viz::smart_ptr<Location>& location);
  // Opens `session` within the time each host has; false with the reason
  // in the error list.
  bool tryHost(PhysicalConnection& session, Runtime::ServerVersionInfo& version);
  // No candidate opened: a database's hosts are looked up once more, else
  // the last host's error stands.
  Step noSession(Pass& pass);
  // A database name asks the session's server for that database's master,
  // and a pass goes there when it is elsewhere.
  Step followDatabase(Pass& pass);
  // Authenticates the user on the session.
  Step logOn(Pass& pass);
  // Judges the logon's reply: a refusal ends the connect, a warning is kept.
  Step judgeLogonReply(Pass& pass, const ReplySegment& segment);
  // Takes what the server granted and its topology; a session that may not
  // be the anchor (a slave, mismatching options) restarts the pass.
  Step setUpSession(Pass& pass, const ReplySegment& segment);
  // Makes the session the anchor and sets the session up for the caller
  // (client information, current schema).
  Step installAnchor(Pass& pass);

  // The secure store's logon for `key`: TROBIX_OK, TROBIX_NO_DATA_FOUND
  // when the store has none, TROBIX_NOT_OK (the invalid key error) for
  // "SQLOPT" or a store that cannot be read.
  TROBIX_Retcode readSecureStore(const char* key);
  // Runs "SET SCHEMA <schema>" for the current schema, when one was given
  // and Connection::checkCurrentSchema accepts it; the statement's error is
  // copied to the connection when the server refuses it.
  TROBIX_Retcode setSchema();

  // The end of a failed connect: TROBIX_NOT_OK is its result.
  Step fail();
  // The session goes, with every other, and the connect fails.
  Step abandon(PhysicalConnection& session);
  // With no error recorded: the last host's error, else that no host is
  // reachable.
  void keepLastHostError(const Pass& pass);

  Connection& m_connection;
  // The properties the connect was called with; the connection keeps a
  // copy (its m_properties), which the steps fill in.
  const ConnectProperties& m_callerProperties;
  const bool m_reconnect;
  ClientConnectionID* const m_clientConnectionId;
  LocationManager& m_locations;
  // The bound of the whole connect, started by storeLogon: keeping the
  // logon and reading the key count against it.
  support::StopWatch m_watch;
  // OK, or SUCCESS_WITH_INFO while a warning of the session stands; the
  // connect's result once a step is Done.
  TROBIX_Retcode m_result = TROBIX_OK;
  // Restarts for a redirect, a slave or mismatching options.
  int m_forcedReconnects = 0;
  // The location cache is read again at most once per connect.
  bool m_cacheReinitialised = false;
};

}  // namespace TROBIX
