// Connect: the anchor session of a connection, and the secure-store key.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Interfaces/SecureStore/impl/SecureStore.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectPropertyKeys.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/runtime/StopWatch.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/support/SecretText.hpp"
#include "Interfaces/TROBIX/impl/support/ShownBytes.hpp"
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

namespace {

namespace P = Communication::Protocol;

constexpr TROBIX_Length kNullTerminated = -3;
constexpr int kRestartLimit = 2;
constexpr int kRedirectLimit = 3;

bool isGiven(const char* text, TROBIX_Length length, TROBIX_StringEncoding encoding) {
  if (text == nullptr) return false;
  if (length == kNullTerminated) {
    switch (encoding) {
      case TROBIX_StringEncodingType::Ascii:
      case TROBIX_StringEncodingType::UCS2:
      case TROBIX_StringEncodingType::UCS2Swapped:
      case TROBIX_StringEncodingType::UTF8:
      case TROBIX_StringEncodingType::CESU8:
        return text[0] != '\0';
      default:
        return false;
    }
  }
  return length > 0;
}

// An address as the caller gave it, for an error text.
void showAddress(const EncodedString& address, viz::string& shown) {
  const char* const text = address.buffer();
  appendShownBytes(shown, text, text == nullptr ? 0 : static_cast<std::size_t>(address.length()));
}

// Stores a logon text the caller handed over with its length, whole or not
// at all: the string would keep only the text before a zero character and
// drop a stray byte after the last UCS-2 or UCS-4 unit, so "Manager1\0x"
// would log on as "Manager1". False, leaving `target` as it was, for such a
// cut, for text the encoded string refuses (invalid UTF-8 or CESU-8, an
// encoding without support, a bad length) and for text without a UTF-8 form,
// which the logon would fail to convert only after a host was tried. The
// copies made on the way are wiped. viz::bad_alloc passes through.
// The first key that begins or ends with a blank: the connect would read
// none of the properties it resembles (" ENCRYPT" leaves the session in
// plain text), so such a key is refused rather than ignored.
const char* blankEdgedKey(const ConnectProperties& properties) {
  for (const auto& entry : properties) {
    const viz::string& key = entry.first;
    if (key.empty()) continue;
    if (std::isspace(static_cast<unsigned char>(key[0])) != 0 ||
        std::isspace(static_cast<unsigned char>(key[key.size() - 1])) != 0)
      return key.c_str();
  }
  return nullptr;
}

bool storeWhole(EncodedString& target, const char* text, TROBIX_Length length, TROBIX_StringEncoding encoding,
                viz::allocator& allocator) {
  EncodedString whole(encoding, allocator);
  try {
    whole.set(text, length, encoding);
  } catch (viz::bad_alloc&) {
    throw;
  } catch (viz::exception& e) {
    e.mark_processed();
    return false;
  }
  const WipedOnExit wiped(whole);
  if (length != kNullTerminated && whole.length() != length) return false;
  // A surrogate half without its partner (in UTF-8 any encoded half, which
  // is CESU-8 shape) converts all the same, and the server would read
  // another name or secret than the caller holds.
  if (::support::UC::checkWellFormed(static_cast<::support::UC::char_encoding>(encoding),
                                     reinterpret_cast<const unsigned char*>(whole.buffer()),
                                     static_cast<std::size_t>(whole.length())) != ::support::UC::TextForm::WellFormed)
    return false;
  SecretText utf8(allocator);
  if (!convertSecret(whole, TROBIX_StringEncodingType::UTF8, utf8)) return false;
  target.set(whole);
  return true;
}

// A fresh error list on its own runtime spin lock.
struct LocalError {
  explicit LocalError(RuntimeItem& item)
      : error(item.runtime.createSpinlock(item.allocator), item.allocator) {}
  Error error;
};

template <class Write>
void traceLine(Runtime& runtime, unsigned int level, Write write) {
  if (TraceOStream* os = connectionTraceStream(runtime, level)) {
    write(*os);
    *os << '\n';
    os->flush();
  }
}

}  // namespace

bool isAcceptedWithWarning(const Communication::Protocol::ReplySegment& segment, const Error& error) {
  // Only the CONNECT reply carries the final token: an AUTHENTICATE reply
  // with an error part is a refused logon, whatever the entry's severity.
  return error.getTotalErrorCount() != 0 && error.getSeverity(Error::NPOS) == TROBIX_ERROR_SEVERITY_WARNING &&
         segment.FindPart(P::PartKind_Authentication).isValid();
}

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

TROBIX_Retcode Connection::evaluateKey(const char* key) {
  if (std::strcmp(key, "SQLOPT") == 0) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_XUSERKEY);
    return TROBIX_NOT_OK;
  }
  const SecureStoreScope secure(runtime);
  bool found = false;
  try {
    const char* host = std::getenv("ZEMLOCALHOST");
    if (host == nullptr) host = m_properties.getProperty(ConnectKey::VIRTUALHOSTNAME);
    if (host == nullptr) host = runtime.getVirtualHostName();
    // Read into copies: a further session's logon on another thread reads
    // the logon record meanwhile, and writes the user name.
    EncodedString hostname(allocator);
    EncodedString username(allocator);
    EncodedString password(allocator);
    const WipedOnExit wiped(password);
    {
      std::lock_guard<std::mutex> logon(m_logonlock);
      hostname.set(m_logon.hostname());
      username.set(m_logon.username());
      password.set(m_logon.password());
    }
    found = SecureStore::getLoginInformation(key, host, hostname, username, password);
    std::lock_guard<std::mutex> logon(m_logonlock);
    m_logon.hostname().set(hostname);
    m_logon.username().set(username);
    m_logon.password().set(password);
    m_properties.setProperty("CURRENTUSER", username);
  } catch (viz::exception& e) {
    // The store could not be read (its directory refused, say): the error
    // says why, where "no such key" alone would send the user looking for
    // a typo in the name.
    char reason[512] = "";
    viz::exception copy(e);
    e.mark_processed();
    if (viz::exception_node* node = copy.first_node()) node->expand(reason, sizeof reason);
    copy.mark_processed();
    viz::string text(key, allocator);
    if (reason[0] != '\0') {
      text.append(": ");
      text.append(reason);
    }
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_XUSERKEY_S, text.c_str());
    return TROBIX_NOT_OK;
  }
  return found ? TROBIX_OK : TROBIX_NO_DATA_FOUND;
}

TROBIX_Retcode Connection::connect(const char* servernode, TROBIX_Length servernodeLength, const char* sid,
                                   TROBIX_Length sidLength, const char* username, TROBIX_Length usernameLength,
                                   const char* password, TROBIX_Length passwordLength,
                                   TROBIX_StringEncoding userPasswordEncoding, const ConnectProperties& properties,
                                   bool reconnect, ClientConnectionID* clientConnectionId) {
  TROBIX_TRACE_METHOD(this, "Connection::connect");
  // Writes lost before a connect of the caller's own are no news to it: the
  // connection it opens now starts with nothing.
  if (!reconnect) m_transaction.clearLost();
  bool traceenabled = false;
  runtime.updateTraceFlags(traceenabled);
  LocationManager& locations = m_environment.getLocationManager();
  TROBIX_Retcode result = TROBIX_OK;
  try {
    if (&properties != &m_properties) {
      std::lock_guard<std::mutex> logon(m_logonlock);
      m_properties = properties;
    }
    traceLine(runtime, kTraceDistribution, [&](TraceOStream& os) {
      internal::trace_ts now;
      internal::settrace_ts(now);
      os << "::CONNECT " << now << " [" << static_cast<const void*>(this) << "]";
    });
    clearError();
    checkProperties();
    if (const char* key = blankEdgedKey(m_properties)) {
      error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_PROPERTY_KEY_BLANKS_S, key);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    if (const char* key = ClientSettings::malformedTimeout(m_properties)) {
      error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_INVALID_PROPERTY_SS, m_properties.getProperty(key), key);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    const support::StopWatch watch(m_settings.getConnectBound());

    // Logon data, refused before any host is tried when a value does not
    // hold up whole. The user name is text and goes into the properties as
    // UTF-8, which the connection URI can carry.
    std::unique_lock<std::mutex> logon(m_logonlock);
    const bool whole =
        (!isGiven(username, usernameLength, userPasswordEncoding) ||
         storeWhole(m_logon.username(), username, usernameLength, userPasswordEncoding, allocator)) &&
        (password == nullptr ||
         storeWhole(m_logon.password(), password, passwordLength, userPasswordEncoding, allocator)) &&
        (servernode == nullptr ||
         storeWhole(m_logon.hostname(), servernode, servernodeLength, TROBIX_StringEncodingType::Ascii, allocator)) &&
        (sid == nullptr || storeWhole(m_logon.sid(), sid, sidLength, TROBIX_StringEncodingType::Ascii, allocator));
    if (!whole) {
      logon.unlock();
      error().setRuntimeError(*this, TROBIX_ERR_STRING_CONVERSION);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    if (isGiven(username, usernameLength, userPasswordEncoding)) {
      EncodedString current(TROBIX_StringEncodingType::UTF8, allocator);
      // Cannot fail: storeWhole took the name only after converting it to
      // UTF-8.
      (void)current.append(m_logon.username());
      m_properties.setProperty("CURRENTUSER", current);
    }
    const char* database = m_properties.getProperty(ConnectKey::DATABASENAME);
    if (database != nullptr && database[0] != '\0')
      m_logon.databaseName().set(database, kNullTerminated, TROBIX_StringEncodingType::Ascii);
    logon.unlock();
    const char* key = m_properties.getProperty(ConnectKey::KEY);
    if (key != nullptr && key[0] != '\0') {
      viz::string keyText(key, allocator);
      result = evaluateKey(keyText.c_str());
      if (result == TROBIX_NO_DATA_FOUND) {
        clearError();
        error().setRuntimeError(*this, TROBIX_ERR_INVALID_XUSERKEY_S, keyText.c_str());
        result = TROBIX_NOT_OK;
      }
    }

    int forcedReconnects = 0;
    bool cacheReinitialised = false;
    for (;;) {  // one pass; restarts come back here
      traceLine(runtime, kTraceSql, [&](TraceOStream& os) {
        os << "LOCATION: '" << m_logon.hostname().buffer() << "'\nSID     : '" << m_logon.sid().buffer()
           << "'\nDATABASE: '" << m_logon.databaseName().buffer() << "'";
      });
      // A warning belongs to the session it came with, which a restart has
      // released: the pass reports what its own session says.
      if (result == TROBIX_SUCCESS_WITH_INFO) result = TROBIX_OK;
      if (result != TROBIX_OK) return traceReturn(result, TROBIX_TRACE_FRAME);
      // Refused before any host is tried, as a malformed property is.
      viz::string badPort(allocator);
      const LocationManager::AddressFault fault =
          LocationManager::findAddressFault(m_logon.hostname(), badPort, allocator);
      if (fault != LocationManager::AddressFault::None) {
        viz::string shown(allocator);
        showAddress(m_logon.hostname(), shown);
        if (fault == LocationManager::AddressFault::NoPort) {
          error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_NO_PORT_S, shown.c_str());
        } else {
          viz::string shownPort(allocator);
          appendShownBytes(shownPort, badPort.c_str(), badPort.size());
          // A colon in the port is most likely an IPv6 address written
          // without its brackets, which the first colon split.
          const char* const hint = badPort.find(':') == viz::string::npos
                                       ? ""
                                       : "; an IPv6 address goes in brackets, as in [::1]:port";
          error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_INVALID_PORT_SSS, shownPort.c_str(), shown.c_str(),
                                  hint);
        }
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      m_systemindex = locations.getSystemIndex(m_logon.hostname(), m_logon.sid(), &properties);
      const VolumeID masterVolume = locations.getMasterVolumeID(m_systemindex);
      m_distributionmode =
          static_cast<DistributionMode>(m_distributionmode & locations.getDistributionMode(m_systemindex));
      if (m_distributionmode == DISTRIBUTION_OFF) locations.setReachable(m_systemindex);
      if (m_systemindex == 0) {
        error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }

      LocalError lastConnectError(*this);
      LocationList hosts(allocator);
      locations.getLocationsList(m_systemindex, m_logon.hostname(), hosts, m_distributionmode,
                                 m_avoidSlaveFirstConnection);
      traceLine(runtime, kTraceSql, [&](TraceOStream& os) { os << "HOST LIST: " << hosts; });

      viz::smart_ptr<PhysicalConnection> session;
      viz::smart_ptr<PhysicalConnection> tried;
      Runtime::ServerVersionInfo version;
      for (const viz::smart_ptr<Location>& location : hosts) {
        lastConnectError.error.assign(error());
        clearError();
        const ClientConnectionID id = ++m_clientconnection_counter;
        viz::smart_ptr<PhysicalConnection> attempt;
        new (attempt, allocator) PhysicalConnection(id, this, &locations, m_systemindex, location, runtime, allocator);
        {
          // A known location may stand in the place of the caller's item
          // ("localhost:P" for "127.0.0.1:P"): the texts name the item.
          viz::string given(allocator);
          if (hosts.findGivenEntry(*location, given)) attempt->nameAsGiven(given);
        }
        traceLine(runtime, kTraceDistribution, [&](TraceOStream& os) { os << "CONNECT TO: " << *location; });
        if (watch.hasLimit() && watch.timeLeft() == 0) {
          // The time went on the hosts before this one: the text names the
          // last one tried, not one that never saw a connection.
          (tried.is_valid() ? tried : attempt)->recordTimeout(error());
          return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
        }
        tried = attempt;
        const std::uint32_t nodeLimit = m_settings.getNodeConnectTimeout();
        std::uint64_t hostLimit = 0;
        if (watch.hasLimit()) {
          const std::uint64_t left = watch.timeLeft();
          hostLimit = (nodeLimit == 0 || left < nodeLimit) ? left : nodeLimit;
        } else {
          hostLimit = nodeLimit;
        }
        const support::StopWatch hostWatch(hostLimit);
        if (attempt->open(m_logon.sid().buffer(), m_properties, version, error(), &hostWatch) == TROBIX_OK) {
          session = attempt;
          break;
        }
      }

      if (!session.is_valid()) {
        if (!m_logon.databaseName().isEmpty() && m_logon.databaseName().length() > 0 && !cacheReinitialised) {
          locations.reinitLocationCache();
          clearError();
          cacheReinitialised = true;
          continue;
        }
        if (error().getTotalErrorCount() == 0) {
          if (lastConnectError.error.getTotalErrorCount() != 0)
            error().assign(lastConnectError.error);
          else
            error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
        }
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }

      if (watch.hasLimit() && watch.timeLeft() == 0) {
        // release only closes what is open and always returns TROBIX_OK.
        (void)release(false, false);
        session->recordTimeout(error());
        session->close();
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      traceLine(runtime, kTraceSql, [&](TraceOStream& os) {
        os << "SERVER            : " << *session->getLocation() << "\nSERVER VERSION    : " << version.server_major
           << "." << version.server_minor << "\nRESPONSE VERSION  : " << version.response_major << "."
           << version.response_minor << "\nPACKET SIZE       : " << session->getPacketSize()
           << "\nCONNECTION OBJECT : [" << static_cast<const void*>(this) << "]";
      });
      m_kernelversion = 0;

      if (!m_logon.databaseName().isEmpty() && m_logon.databaseName().length() > 0) {
        bool onCorrectDatabase = false;
        int port = 0;
        viz::string host(allocator);
        const TROBIX_Retcode lookup = session->getMasterSqlEngineByDBName(
            m_logon.databaseName().buffer(), onCorrectDatabase, port, host, allocator, error());
        const bool unusable = lookup == TROBIX_OK && !onCorrectDatabase && (port <= 0 || host.empty());
        if (lookup != TROBIX_OK || unusable) {
          if (!cacheReinitialised && !unusable) {
            locations.reinitLocationCache();
            clearError();
            cacheReinitialised = true;
            session->close();
            continue;
          }
          session->close();
          if (error().getTotalErrorCount() == 0) {
            if (lastConnectError.error.getTotalErrorCount() != 0)
              error().assign(lastConnectError.error);
            else
              error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
          }
          // release only closes what is open and always returns TROBIX_OK.
          (void)release(false, false);
          return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
        }
        if (!onCorrectDatabase) {
          char portText[16];
          std::snprintf(portText, sizeof portText, ":%d", port);
          host.append(portText);
          {
            std::lock_guard<std::mutex> redirected(m_logonlock);
            m_logon.hostname().set(host.c_str(), static_cast<TROBIX_Length>(host.size()),
                                   TROBIX_StringEncodingType::Ascii);
          }
          session->close();
          if (forcedReconnects > kRedirectLimit) {
            // release only closes what is open and always returns TROBIX_OK.
            (void)release(false, false);
            error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
            return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
          }
          ++forcedReconnects;
          traceLine(runtime, kTraceDistribution, [&](TraceOStream& os) {
            os << "FOUND HOSTNAME FOR DATABASE '" << m_logon.databaseName().buffer() << "', FORCING RECONNECT";
          });
          continue;
        }
      }

      ReplyPacket reply;
      // A further session's logon on another thread writes the user name.
      EncodedString user(allocator);
      {
        std::lock_guard<std::mutex> copied(m_logonlock);
        user.set(m_logon.username());
      }
      const TROBIX_Retcode loggedOn = session->authenticate(
          user, m_logon.password(), reinterpret_cast<unsigned char*>(m_logon.sessionCookie().getCookie()),
          m_logon.sessionCookie().getCookieLength(), reply, &watch, error());
      if (loggedOn == TROBIX_OK) {
        std::lock_guard<std::mutex> confirmed(m_logonlock);
        m_logon.username().set(user);
      }
      traceLine(runtime, kTraceSql,
                [&](TraceOStream& os) { os << "USER                : '" << user.buffer() << "'"; });
      if (loggedOn != TROBIX_OK) {
        // A failed logon never connects, whatever the error list says.
        session->close();
        // release only closes what is open and always returns TROBIX_OK.
        (void)release(false, false);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      ReplySegment segment(reply.GetFirstSegment());
      if (segment.getSQLError(error(), *this)) {
        if (isAcceptedWithWarning(segment, error())) {
          result = TROBIX_SUCCESS_WITH_INFO;
        } else {
          session->nameTarget(error(), "connecting to");
          session->close();
          // release only closes what is open and always returns TROBIX_OK.
          (void)release(false, false);
          return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
        }
      }
      traceLine(runtime, kTraceDistribution,
                [&](TraceOStream& os) { os << "SESSION ID          : " << session->getSessionID(); });

      setFlagsFromConnectionProperties(reconnect);
      bool mismatch = false;
      P::ConnectOptionsPart options(segment.FindPart(P::PartKind_ConnectOptions));
      const TROBIX_Retcode evaluated = evaluateConnectOptions(session, options, mismatch, true);
      if (evaluated == TROBIX_NOT_OK) {
        session->close();
        // release only closes what is open and always returns TROBIX_OK.
        (void)release(false, false);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      if (evaluated == TROBIX_SUCCESS_WITH_INFO) result = TROBIX_SUCCESS_WITH_INFO;
      if (updateTopology(session, segment) != TROBIX_OK) {
        session->close();
        // release only closes what is open and always returns TROBIX_OK.
        (void)release(false, false);
        error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_STANDBY_CONNECTED);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      if (!mismatch && masterVolume != kUnknownVolume) {
        const VolumeID now = locations.getMasterVolumeID(m_systemindex);
        if (now != masterVolume) {
          traceLine(runtime, kTraceDistribution, [&](TraceOStream& os) {
            os << "FOUND CHANGE OF MASTER VOLUME ID FROM " << masterVolume << " TO " << now << ", FORCING RECONNECT";
          });
          mismatch = true;
        }
      }
      const bool slave = m_session.getSQLMode() == TROBIX_ZEMKALO && !session->isMaster() && !session->isStandby() &&
                         session->getLocation()->servicetype.load() != P::ServiceType_Monitor &&
                         distributesStatements(m_distributionmode.load());
      if (slave || mismatch) {
        if (slave) m_avoidSlaveFirstConnection = true;
        session->close();
        // What the reply warned of went with its session; a failure below
        // must not read as that warning.
        clearError();
        if (++forcedReconnects > kRestartLimit) {
          // release only closes what is open and always returns TROBIX_OK.
          (void)release(false, false);
          error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
          return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
        }
        traceLine(runtime, kTraceDistribution, [&](TraceOStream& os) {
          os << (slave ? "CONNECT TO SLAVE IN ZEMKALO MODE NOT ALLOWED" : "FOUND MISMATCHING CONNECT OPTIONS")
             << ", FORCING RECONNECT";
        });
        // The session cookie stays for the next pass.
        // release only closes what is open and always returns TROBIX_OK.
        (void)release(false, true);
        continue;
      }

      m_physical_connections.addAnchorConnection(session);
      // Client information set before this connect (or kept across a
      // reconnect) goes with the session's first request, the settings
      // below included, as on every further session.
      if (!m_clientInfo.empty()) session->signalChangeOfClientInfo();
      if (clientConnectionId != nullptr) *clientConnectionId = session->getClientConnectionID();
      evaluateRequestedFeatures(properties);
      // Also on a reconnect: the new session starts in the default schema,
      // and every statement would run against the wrong tables.
      if (setCurrentSchema() != TROBIX_OK) {
        {
          // The SET made the new session the transaction's primary one; with
          // the session gone, the next request must choose afresh, and so
          // reconnect, not look for it.
          RoundTripScope lock(m_roundTrip);
          m_transaction.record().end();
        }
        // release only closes what is open and always returns TROBIX_OK.
        (void)release(false, false);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      m_communication.noteConnected();
      traceLine(runtime, kTraceDistribution, [&](TraceOStream& os) {
        os << "::CONNECT END " << m_communication.connectedAt() << " [" << static_cast<const void*>(this) << "]";
      });
      return traceReturn(result, TROBIX_TRACE_FRAME);
    }
  } catch (viz::bad_alloc& e) {
    e.mark_processed();
    // release only closes what is open and always returns TROBIX_OK.
    (void)release(false, false);
    error().addMemoryAllocationFailed(1);
  } catch (viz::exception& e) {
    if (e.first_node() != nullptr &&
        e.first_node()->error_no() == ERR_TROBIX_LOGON_CREDENTIAL_MISSING.get().error_no())
      m_logon.clearSessionCookie();
    // release only closes what is open and always returns TROBIX_OK.
    (void)release(false, false);
    // The hosts of the list belong to two systems this process knows: no
    // fault of the library, so the caller reads why, with the list.
    if (e.first_node() != nullptr &&
        e.first_node()->error_no() == ERR_TROBIX_TARGET_NOT_ONE_LANDSCAPE.get().error_no()) {
      try {
        viz::string shown(allocator);
        showAddress(m_logon.hostname(), shown);
        error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_NOT_ONE_LANDSCAPE_S, shown.c_str());
      } catch (viz::bad_alloc& b) {
        b.mark_processed();
        error().addMemoryAllocationFailed(1);
      }
    } else {
      error().setUnexpectedException(*this, e, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS);
    }
    e.mark_processed();
  }
  return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::setCurrentSchema() {
  if (m_session.isCurrentSchemaEmpty()) return TROBIX_OK;
  if (checkCurrentSchema() != TROBIX_OK) return TROBIX_NOT_OK;
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  try {
    viz::string sql("SET SCHEMA ", allocator);
    m_session.appendCurrentSchema(sql);
    // Connect runs this on the session it has just made. A lost session is
    // not replaced from here: that would connect again from inside connect,
    // and again for each session the server drops. The connect fails, and
    // the next request's reconnect starts over.
    rc = executeConnectSql(sql.c_str());
  } catch (viz::exception& e) {
    e.mark_processed();
    error().addMemoryAllocationFailed(1);
    rc = TROBIX_NOT_OK;
  }
  return rc;
}

}  // namespace TROBIX
