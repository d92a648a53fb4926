// ConnectAttempt's steps on what the caller gave: the properties, the
// logon data, a secure-store key and the addresses of the host list; and
// what an exception out of any step leaves.
#include "Interfaces/TROBIX/impl/connection/ConnectAttempt.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Interfaces/SecureStore/impl/SecureStore.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectPropertyKeys.hpp"
#include "Interfaces/TROBIX/impl/support/SecretText.hpp"
#include "Interfaces/TROBIX/impl/support/ShownBytes.hpp"
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/c_locale_blanks.hpp"
#include "viz/base/new.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

namespace {

constexpr TROBIX_Length kNullTerminated = -3;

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

// The first key that begins or ends with a blank: the connect would read
// none of the properties it resembles (" ENCRYPT" leaves the session in
// plain text), so such a key is refused rather than ignored.
const char* blankEdgedKey(const ConnectProperties& properties) {
  for (const auto& entry : properties) {
    const viz::string& key = entry.first;
    if (key.empty()) continue;
    if (::viz::isCSpace(static_cast<unsigned char>(key[0])) ||
        ::viz::isCSpace(static_cast<unsigned char>(key[key.size() - 1])))
      return key.c_str();
  }
  return nullptr;
}

// Stores a logon text the caller handed over with its length, whole or not
// at all: the string would keep only the text before a zero character and
// drop a stray byte after the last UCS-2 or UCS-4 unit, so "Manager1\0x"
// would log on as "Manager1". False, leaving `target` as it was, for such a
// cut, for text the encoded string refuses (invalid UTF-8 or CESU-8, an
// encoding without support, a bad length) and for text without a UTF-8 form,
// which the logon would fail to convert only after a host was tried. The
// copies made on the way are wiped. viz::bad_alloc passes through.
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

}  // namespace

ConnectAttempt::ConnectAttempt(Connection& connection, const ConnectProperties& properties, bool reconnect,
                               ClientConnectionID* clientConnectionId)
    : m_connection(connection),
      m_callerProperties(properties),
      m_reconnect(reconnect),
      m_clientConnectionId(clientConnectionId),
      m_locations(connection.m_environment.getLocationManager()) {}

bool ConnectAttempt::checkProperties() {
  Connection& c = m_connection;
  if (&m_callerProperties != &c.m_properties) {
    std::lock_guard<std::mutex> logon(c.m_logonlock);
    c.m_properties = m_callerProperties;
  }
  traceLine(c.runtime, kTraceDistribution, [&](TraceOStream& os) {
    internal::trace_ts now;
    internal::settrace_ts(now);
    os << "::CONNECT " << now << " [" << static_cast<const void*>(&c) << "]";
  });
  c.clearError();
  c.checkProperties();
  if (const char* key = blankEdgedKey(c.m_properties)) {
    c.error().setRuntimeError(c, TROBIX_ERR_CONNECTFAILED_PROPERTY_KEY_BLANKS_S, key);
    return false;
  }
  if (const char* key = ClientSettings::malformedTimeout(c.m_properties)) {
    c.error().setRuntimeError(c, TROBIX_ERR_CONNECTFAILED_INVALID_PROPERTY_SS, c.m_properties.getProperty(key), key);
    return false;
  }
  return true;
}

bool ConnectAttempt::storeLogon(const LogonArguments& given) {
  Connection& c = m_connection;
  m_watch = support::StopWatch(c.m_settings.getConnectBound());
  // Refused before any host is tried when a value does not hold up whole.
  // The user name is text and goes into the properties as UTF-8, which the
  // connection URI can carry.
  std::unique_lock<std::mutex> logon(c.m_logonlock);
  LogonRecord& record = c.m_logon;
  const bool named = isGiven(given.username, given.usernameLength, given.encoding);
  const bool whole =
      (!named || storeWhole(record.username(), given.username, given.usernameLength, given.encoding, c.allocator)) &&
      (given.password == nullptr ||
       storeWhole(record.password(), given.password, given.passwordLength, given.encoding, c.allocator)) &&
      (given.servernode == nullptr || storeWhole(record.hostname(), given.servernode, given.servernodeLength,
                                                 TROBIX_StringEncodingType::Ascii, c.allocator)) &&
      (given.sid == nullptr ||
       storeWhole(record.sid(), given.sid, given.sidLength, TROBIX_StringEncodingType::Ascii, c.allocator));
  if (!whole) {
    logon.unlock();
    c.error().setRuntimeError(c, TROBIX_ERR_STRING_CONVERSION);
    return false;
  }
  if (named) {
    EncodedString current(TROBIX_StringEncodingType::UTF8, c.allocator);
    // Cannot fail: storeWhole took the name only after converting it to
    // UTF-8.
    (void)current.append(record.username());
    c.m_properties.setProperty("CURRENTUSER", current);
  }
  const char* database = c.m_properties.getProperty(ConnectKey::DATABASENAME);
  if (database != nullptr && database[0] != '\0')
    record.databaseName().set(database, kNullTerminated, TROBIX_StringEncodingType::Ascii);
  return true;
}

void ConnectAttempt::resolveKey() {
  Connection& c = m_connection;
  const char* key = c.m_properties.getProperty(ConnectKey::KEY);
  if (key == nullptr || key[0] == '\0') return;
  viz::string keyText(key, c.allocator);
  m_result = readSecureStore(keyText.c_str());
  if (m_result == TROBIX_NO_DATA_FOUND) {
    c.clearError();
    c.error().setRuntimeError(c, TROBIX_ERR_INVALID_XUSERKEY_S, keyText.c_str());
    m_result = TROBIX_NOT_OK;
  }
}

TROBIX_Retcode ConnectAttempt::readSecureStore(const char* key) {
  Connection& c = m_connection;
  if (std::strcmp(key, "SQLOPT") == 0) {
    c.error().setRuntimeError(c, TROBIX_ERR_INVALID_XUSERKEY);
    return TROBIX_NOT_OK;
  }
  const SecureStoreScope secure(c.runtime);
  bool found = false;
  try {
    const char* host = std::getenv("ZEMLOCALHOST");
    if (host == nullptr) host = c.m_properties.getProperty(ConnectKey::VIRTUALHOSTNAME);
    if (host == nullptr) host = c.runtime.getVirtualHostName();
    // Read into copies: a further session's logon on another thread reads
    // the logon record meanwhile, and writes the user name.
    EncodedString hostname(c.allocator);
    EncodedString username(c.allocator);
    EncodedString password(c.allocator);
    const WipedOnExit wiped(password);
    {
      std::lock_guard<std::mutex> logon(c.m_logonlock);
      hostname.set(c.m_logon.hostname());
      username.set(c.m_logon.username());
      password.set(c.m_logon.password());
    }
    found = SecureStore::getLoginInformation(key, host, hostname, username, password);
    std::lock_guard<std::mutex> logon(c.m_logonlock);
    c.m_logon.hostname().set(hostname);
    c.m_logon.username().set(username);
    c.m_logon.password().set(password);
    c.m_properties.setProperty("CURRENTUSER", username);
  } catch (viz::exception& e) {
    // The store could not be read (its directory refused, say): the error
    // says why, where "no such key" alone would send the user looking for
    // a typo in the name.
    char reason[512] = "";
    viz::exception copy(e);
    e.mark_processed();
    if (viz::exception_node* node = copy.first_node()) node->expand(reason, sizeof reason);
    copy.mark_processed();
    viz::string text(key, c.allocator);
    if (reason[0] != '\0') {
      text.append(": ");
      text.append(reason);
    }
    c.error().setRuntimeError(c, TROBIX_ERR_INVALID_XUSERKEY_S, text.c_str());
    return TROBIX_NOT_OK;
  }
  return found ? TROBIX_OK : TROBIX_NO_DATA_FOUND;
}

bool ConnectAttempt::checkAddress() {
  Connection& c = m_connection;
  // Refused before any host is tried, as a malformed property is.
  viz::string badPort(c.allocator);
  const LocationManager::AddressFault fault =
      LocationManager::findAddressFault(c.m_logon.hostname(), badPort, c.allocator);
  if (fault == LocationManager::AddressFault::None) return true;
  viz::string shown(c.allocator);
  showAddress(c.m_logon.hostname(), shown);
  if (fault == LocationManager::AddressFault::NoPort) {
    c.error().setRuntimeError(c, TROBIX_ERR_CONNECTFAILED_NO_PORT_S, shown.c_str());
    return false;
  }
  viz::string shownPort(c.allocator);
  appendShownBytes(shownPort, badPort.c_str(), badPort.size());
  // A colon in the port is most likely an IPv6 address written without its
  // brackets, which the first colon split.
  const char* const hint =
      badPort.find(':') == viz::string::npos ? "" : "; an IPv6 address goes in brackets, as in [::1]:port";
  c.error().setRuntimeError(c, TROBIX_ERR_CONNECTFAILED_INVALID_PORT_SSS, shownPort.c_str(), shown.c_str(), hint);
  return false;
}

void ConnectAttempt::failOn(viz::exception& e) {
  Connection& c = m_connection;
  const viz::exception_node* const first = e.first_node();
  if (first != nullptr && first->error_no() == ERR_TROBIX_LOGON_CREDENTIAL_MISSING.get().error_no())
    c.m_logon.clearSessionCookie();
  // release only closes what is open and always returns TROBIX_OK.
  (void)c.release(false, false);
  // The hosts of the list belong to two systems this process knows: no
  // fault of the library, so the caller reads why, with the list.
  if (first != nullptr && first->error_no() == ERR_TROBIX_TARGET_NOT_ONE_LANDSCAPE.get().error_no()) {
    try {
      viz::string shown(c.allocator);
      showAddress(c.m_logon.hostname(), shown);
      c.error().setRuntimeError(c, TROBIX_ERR_CONNECTFAILED_NOT_ONE_LANDSCAPE_S, shown.c_str());
    } catch (viz::bad_alloc& b) {
      b.mark_processed();
      c.error().addMemoryAllocationFailed(1);
    }
  } else {
    c.error().setUnexpectedException(c, e, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS);
  }
  e.mark_processed();
}

}  // namespace TROBIX
