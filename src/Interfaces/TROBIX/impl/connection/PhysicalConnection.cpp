/*
 * Keeps one session with one server: opens it at the address its location names, logs on,
 * exchanges packets and closes it. open has to succeed before authenticate, whose reply supplies
 * the session ID and the packet count. request and receive each go through a short-lived Exchange,
 * which hands the bytes to the runtime and remembers why the session ended. m_lock is held by
 * open, authenticate, abort and close while they work; m_handleLock guards just the moment in
 * which the session handle is copied or replaced.
 */
#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"

#include <cstdarg>
#include <cstring>
#include <new>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/runtime/StopWatch.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/support/ShownBytes.hpp"
#include "Interfaces/TROBIX/impl/topology/LocationManager.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/Containers.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

std::atomic<std::uint64_t> PhysicalConnection::s_stateEpoch{0};

namespace {

namespace P = Communication::Protocol;

// Serves twice in the tenant lookup: as the size of the request buffer and as the room first
// offered for the reply, which is received into the same buffer.
constexpr std::size_t kDBConnectInfoBufferSize = 1024;
// Means no limit at all. A limit taken from a stop watch is therefore capped one below it, at
// 0xFFFFFFFE, so that a very long limit is not mistaken for none.
constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;

// The code travels as int: va_start on a parameter of enumeration type is
// undefined behaviour.
void record(Error& error, int code, ...) {
  va_list args;
  va_start(args, code);
  error.setRuntimeError(static_cast<ErrorCode>(code), args);
  va_end(args);
}

// Writes `length` bytes with '%', '&' and '=' escaped, so that a key or a
// value can neither end its argument nor add one.
void appendEscaped(viz::string& out, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case '%':
        out.append("%25");
        break;
      case '&':
        out.append("%26");
        break;
      case '=':
        out.append("%3D");
        break;
      default:
        out.append(1, text[i]);
        break;
    }
  }
}

// Leaves by exception, not by a return code, so a caller's buffers need an owner on the stack, as
// LookupBuffers is in the tenant lookup.
[[noreturn]] void protocolError() {
  viz::runtime_error e(__FILE__, __LINE__, ERR_TROBIX_PROTOCOL_ERROR);
  viz::tThrow(e);
}

// Holds the session lock for a scope.
class SessionLock {
 public:
  explicit SessionLock(Synchronization::SystemMutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  ~SessionLock() { m_mutex.unlock(); }

 private:
  Synchronization::SystemMutex& m_mutex;
};

// Frees the packet buffers of the tenant lookup however it ends.
struct LookupBuffers {
  viz::allocator& allocator;
  void* request = nullptr;
  void* reply = nullptr;
  ~LookupBuffers() {
    // The reply is usually still in the request buffer, as the lookup offers that one to receive
    // first. Without the comparison the same block would be freed twice.
    if (reply != nullptr && reply != request) allocator.deallocate(reply);
    if (request != nullptr) allocator.deallocate(request);
  }
};

// Writes one distribution-trace line (to the SQL trace when that is on)
// while tracing is on.
template <class Write>
void distributionLine(Runtime& runtime, Write write) {
  Runtime::TaskTraceContext* flags = traceflagsOf(&runtime);
  if (flags == nullptr || (flags->flags & (kTraceDistribution | kTraceSql)) == 0) return;
  TraceOStream* os = traceStreamFor(traceContextOf(&runtime), flags, static_cast<int>(kTraceDistribution));
  if (os == nullptr) return;
  write(*os);
  *os << '\n';
  os->flush();
}

}  // namespace

PhysicalConnection::PhysicalConnection(ClientConnectionID id, Connection* connection, LocationManager* locationmanager,
                                       std::uint32_t systemindex, const viz::smart_ptr<Location>& location,
                                       Runtime& runtime, viz::allocator& allocator)
    : RuntimeItem(runtime, allocator),
      m_connection(connection),
      m_location(location),
      m_dialled(allocator),
      m_clientconnection_id(id),
      m_locationmanager(locationmanager),
      m_systemindex(systemindex) {}

// Looks the location up by volume instead of being given one. A failed lookup does not throw: the
// object exists all the same, without a location, and the caller has to look at `error`. An open
// on it would fail in getConnectionURL with the same code.
PhysicalConnection::PhysicalConnection(ClientConnectionID id, Connection* connection, LocationManager* locationmanager,
                                       std::uint32_t systemindex, VolumeID volume, Error& error, Runtime& runtime,
                                       viz::allocator& allocator)
    : PhysicalConnection(id, connection, locationmanager, systemindex, viz::smart_ptr<Location>(), runtime,
                         allocator) {
  if (m_locationmanager != nullptr) m_locationmanager->getAddress(m_systemindex, volume, m_location);
  if (!m_location.is_valid()) record(error, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
}

void PhysicalConnection::updateLocation(VolumeID volume) {
  if (m_locationmanager != nullptr) m_locationmanager->getAddress(m_systemindex, volume, m_location);
}

void PhysicalConnection::updateSystemDistributionMode(std::uint32_t mode) {
  if (m_locationmanager != nullptr) m_locationmanager->updateEngineDistributionMode(m_systemindex, mode);
}

// close can throw, for instance from the runtime or while tracing, and an exception that left the
// destructor would end the process. Both handlers therefore swallow it, and a viz exception is
// also marked as processed.
PhysicalConnection::~PhysicalConnection() {
  try {
    close();
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
}

TROBIX_Retcode PhysicalConnection::getConnectionURL(viz::string& uri, const char* sid,
                                                    const ConnectProperties& properties, Error& error) {
  if (!m_location.is_valid()) {
    record(error, TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST);
    return TROBIX_NOT_OK;
  }
  uri.assign("velt:remote://");
  EncodedString host(allocator);
  m_location->getPrimaryNetworkHost(host);
  uri.append(host.buffer(), static_cast<std::size_t>(host.length()));
  uri.append("/");
  if (sid != nullptr) uri.append(sid);
  // The trace is written before the properties are appended, so the line shows the target and the
  // sid but no property values. Moving this block below the loop would put them all into the
  // trace.
  Runtime::TaskTraceContext* flags = traceflagsOf(&runtime);
  if (flags != nullptr && (flags->flags & kTraceSql) != 0) {
    if (TraceOStream* os = traceStreamFor(traceContextOf(&runtime), flags, static_cast<int>(kTraceSql))) {
      if (!m_location->isNetworkAddressSet()) {
        viz::string name(allocator);
        m_location->getHost(name);
        *os << "FIRST CONNECTION TO SERVER " << name.c_str() << ":" << static_cast<unsigned>(m_location->getPort())
            << '\n';
      }
      *os << "TCP/IP CONNECT DONE TO: " << uri.c_str() + std::strlen("velt:remote://") << '\n';
      os->flush();
    }
  }
  if (!properties.empty()) {
    uri.append("?");
    bool first = true;
    for (ConnectProperties::Entries::const_iterator i = properties.begin(); i != properties.end(); ++i) {
      if (!first) uri.append("&");
      first = false;
      appendEscaped(uri, i->first.c_str(), i->first.size());
      uri.append("=");
      appendEscaped(uri, i->second->buffer(), static_cast<std::size_t>(i->second->length()));
    }
  }
  return TROBIX_OK;
}

namespace {

// The host and port a session was opened to (`dialled`), or, before it was
// opened, those its location names now; bytes beyond ASCII as \xNN.
void appendHostPort(viz::string& text, const viz::string& dialled, const Location& location,
                    viz::allocator& allocator) {
  if (!dialled.empty()) {
    appendShownBytes(text, dialled.c_str(), dialled.size());
    return;
  }
  EncodedString target(allocator);
  location.getPrimaryNetworkHost(target);
  appendShownBytes(text, target.buffer(), static_cast<std::size_t>(target.length()));
}

// What nameTarget adds to a text: "<how> <host:port>".
void appendTargetName(viz::string& text, const viz::string& dialled, const Location& location, const char* how,
                      viz::allocator& allocator) {
  text.append(how);
  text.append(" ");
  appendHostPort(text, dialled, location, allocator);
}

}  // namespace

// Keeps the error code and extends the text: "refused" becomes "refused, connecting to
// <host:port>", while an empty text gets no leading comma. The new text is built in a string of
// its own, since it starts from the errortext that setError is about to replace. Without a
// location the error stays as it is.
void PhysicalConnection::nameTarget(Runtime::Error& runtimeError, const char* how) const {
  if (!m_location.is_valid()) return;
  viz::string text(runtimeError.errortext, allocator);
  if (!text.empty()) text.append(", ");
  appendTargetName(text, m_dialled, *m_location, how, allocator);
  runtimeError.setError(runtimeError.errorcode, text.c_str());
}

// The same for errors already recorded, so it has to be called after the error was added. The
// comma always leads here, because the suffix goes behind existing texts.
void PhysicalConnection::nameTarget(Error& error, const char* how) const {
  if (!m_location.is_valid()) return;
  viz::string text(", ", allocator);
  appendTargetName(text, m_dialled, *m_location, how, allocator);
  error.appendToTexts(text.c_str(), text.size());
}

// Needs a valid location, which it uses unchecked. open gets here only after getConnectionURL has
// made sure of one.
void PhysicalConnection::recordTimeout(Error& error) const {
  viz::string host(allocator);
  appendHostPort(host, m_dialled, *m_location, allocator);
  record(error, TROBIX_ERR_CONNECTFAILED_TIMEOUT_S, host.c_str());
}

// Clears the state of the former session, builds the URL, has the runtime open the session within
// the time left on `watch`, and publishes the handle. Success and failure are both noted in the
// location's reachable flag. Only the session exists afterwards; logging on is the work of
// authenticate.
TROBIX_Retcode PhysicalConnection::open(const char* sid, const ConnectProperties& properties,
                                        Runtime::ServerVersionInfo& versionInfo, Error& error,
                                        const support::StopWatch* watch) {
  SessionLock lock(m_lock);
  // From here until openSession returns, the object counts as not connected, so breakConnection
  // and isEndedByServer find an empty handle meanwhile.
  setSessionHandle(Runtime::SessionHandle());
  // A new session owes nothing to the loss of the one before it.
  m_endedBy = Runtime::Error();
  viz::string uri(allocator);
  if (getConnectionURL(uri, sid, properties, error) != TROBIX_OK) return TROBIX_NOT_OK;
  {
    // What the user reads of this session names what it dialled: the
    // topology may later move the location to the server's own name for
    // itself, which a relay or a forwarded port hides from the user. The
    // caller's own item for it (nameAsGiven) comes first.
    if (m_dialled.empty()) {
      EncodedString dialled(allocator);
      m_location->getPrimaryNetworkHost(dialled);
      m_dialled.assign(dialled.buffer(), static_cast<std::size_t>(dialled.length()));
    }
  }
  Runtime::Error runtimeError;
  // openSession gets the size by name and may change it. Whatever it leaves is raised to the
  // minimum again below, so authenticate can allocate a buffer of this size without checking it.
  m_packetsize = kMinimumPacketSize;
  std::uint32_t timeout = kNoTimeout;
  if (watch != nullptr && watch->hasLimit()) {
    const std::uint64_t left = watch->timeLeft();
    timeout = left >= kNoTimeout ? kNoTimeout - 1 : static_cast<std::uint32_t>(left);
  }
  Runtime::SessionHandle session;
  const bool opened =
      runtime.openSession(uri.c_str(), session, m_packetsize, versionInfo, nullptr, runtimeError, timeout);
  setSessionHandle(session);
  if (m_packetsize < kMinimumPacketSize) m_packetsize = kMinimumPacketSize;
  if (opened) {
    internal::settrace_ts(m_connect_time);
    distributionLine(runtime, [&](TraceOStream& os) {
      os << "::PHYSICAL CONNECTION OPEN " << m_connect_time << " " << static_cast<const void*>(this);
    });
    // The first session to a server also tells its network address, which is passed on to the
    // location manager. Once the location has an address, later opens skip this. m_location is
    // handed over as well, and may name another host afterwards, which is why m_dialled was filled
    // before.
    if (m_locationmanager != nullptr && !m_location->isNetworkAddressSet()) {
      viz::string address(allocator);
      runtime.getNetworkAddress(m_session_handle, address);
      if (!address.empty()) m_locationmanager->setRemoteAddress(m_systemindex, m_location, address);
    }
    m_location->reachable.store(true);
    return TROBIX_OK;
  }
  setSessionHandle(Runtime::SessionHandle());
  // Has to come before the records below, which format errortext into their message. The timeout
  // message takes no errortext and names the host itself, through recordTimeout.
  nameTarget(runtimeError, "connecting to");
  if (runtimeError.errorcode == ERR_TROBIX_CONNECT_TIMEOUT.get().error_no())
    recordTimeout(error);
  else if (runtimeError.errorcode != 0)
    record(error, TROBIX_ERR_CONNECTFAILED_INTERNAL_SIS, "RTE", static_cast<int>(runtimeError.errorcode),
           runtimeError.errortext);
  else
    record(error, TROBIX_ERR_CONNECTFAILED_INTERNAL_SS, "RTE", runtimeError.errortext);
  m_location->reachable.store(false);
  return TROBIX_NOT_OK;
}

// Asks the server of this session where the database is served and whether this is already the
// right place. The answer goes to port, host and onCorrectDatabase. An option missing from the
// reply leaves port at 0 and onCorrectDatabase at false, but host at what the caller passed in. A
// malformed reply throws; a failed exchange or a server error is recorded and returned as
// TROBIX_NOT_OK.
TROBIX_Retcode PhysicalConnection::getMasterSqlEngineByDBName(const char* databasename, bool& onCorrectDatabase,
                                                              int& port, viz::string& host,
                                                              viz::allocator& replyAllocator, Error& error) {
  port = 0;
  onCorrectDatabase = false;
  LookupBuffers buffers{replyAllocator};
  buffers.request = replyAllocator.allocateNoThrow(kDBConnectInfoBufferSize);
  if (buffers.request == nullptr) {
    error.addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
  P::RequestPacket packet(static_cast<P::RawPacket*>(buffers.request));
  packet.reset(static_cast<unsigned>(kDBConnectInfoBufferSize));
  P::RequestSegment segment = packet.addSegment(P::MessageType_DBConnectInfo);
  P::DBConnectInfoPart part(segment.AddPart(P::PartKind_DBConnectInfo));
  const std::size_t nameLength = databasename != nullptr ? std::strlen(databasename) : 0;
  if (!part.isValid() || part.addDatabaseName(databasename != nullptr ? databasename : "", nameLength) != P::PI_OK ||
      segment.ClosePart(part) != P::PI_OK) {
    record(error, TROBIX_ERR_CONNECTFAILED_DATABASENAME);
    return TROBIX_NOT_OK;
  }
  Runtime::Error runtimeError;
  const void* piece = buffers.request;
  const std::size_t pieceLength = packet.getLength();
  // Goes in as the room at `reply` and comes back as the length of what was received. receive may
  // also point `reply` to another buffer when it returns.
  std::size_t length = kDBConnectInfoBufferSize;
  void* reply = buffers.request;
  const bool exchanged =
      request(&piece, &pieceLength, 1, runtimeError) && receive(reply, length, replyAllocator, runtimeError);
  // Stored before the result is looked at, so that a reply buffer obtained by a failed exchange is
  // freed too.
  buffers.reply = reply;
  if (!exchanged) {
    record(error, TROBIX_ERR_CONNECTFAILED_INTERNAL_SS, "RTE", runtimeError.errortext);
    return TROBIX_NOT_OK;
  }

  // Nothing of the reply is read before it has been checked as a whole.
  P::ReplyPacket replyPacket(static_cast<P::RawPacket*>(reply));
  // The length is checked before the cast: a value over 32 bits would otherwise be cut, and
  // validate would test the packet against a wrong, smaller length.
  if (length > 0x7FFFFFFFu || !replyPacket.validate(static_cast<unsigned>(length))) protocolError();
  P::ReplySegment first = replyPacket.GetFirstSegment();
  if (!first.isValid()) protocolError();
  if (first.isErrorSegment()) {
    // The server's refusal is reported, counted and traced as that of any
    // other reply, which needs the connection whose runtime counts it.
    if (m_connection == nullptr)
      record(error, TROBIX_ERR_CONNECTFAILED_INTERNAL_SS, "RTE", "tenant lookup outside a connection");
    else
      (void)ReplySegment(first).getSQLError(error, *m_connection);  // true: it is an error segment
    return TROBIX_NOT_OK;
  }
  P::Part found = first.FindPart(P::PartKind(P::PartKind_DBConnectInfo));
  // Returns without recording anything, so TROBIX_NOT_OK from this method does not imply that
  // `error` holds an entry.
  if (!found.isValid()) return TROBIX_NOT_OK;
  P::DBConnectInfoPart info(found);
  info.rewind();
  // The count comes from the reply, so each round first makes sure that an option is really there.
  // nextOption is called behind the last option too and must not answer PI_NOT_OK there. An
  // unknown key ends the lookup, as it is not skipped.
  for (int n = 0; n < info.getArgumentCount(); ++n) {
    if (!info.hasCurrentOption()) protocolError();
    switch (info.getOptionKey()) {
      case P::DBConnectInfo_Host: {
        unsigned valueLength = 0;
        const unsigned char* value = info.getOptionStringValue(valueLength);
        if (value != nullptr)
          host.assign(reinterpret_cast<const char*>(value), valueLength);
        else
          host.clear();
        break;
      }
      case P::DBConnectInfo_Port:
        port = info.getOptionIntValue();
        break;
      case P::DBConnectInfo_OnCorrectDatabase:
        onCorrectDatabase = info.getOptionBoolValue();
        break;
      default:
        protocolError();
    }
    if (info.nextOption() == P::PI_NOT_OK) protocolError();
  }
  return TROBIX_OK;
}

// Logs on over the session that open made. `username` is input and output: if the runtime reports
// a user name for the session, it replaces the one given. On success `reply` holds the server's
// answer, and the session ID and packet count are taken from it.
TROBIX_Retcode PhysicalConnection::authenticate(EncodedString& username, const EncodedString& password,
                                                unsigned char* cookie, std::size_t cookieLength, ReplyPacket& reply,
                                                const support::StopWatch* watch, Error& error) {
  if (!m_session_handle.is_valid()) {
    record(error, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return TROBIX_NOT_OK;
  }
  std::uint32_t timeout = kNoTimeout;
  if (watch != nullptr && watch->hasLimit()) {
    const std::uint64_t left = watch->timeLeft();
    // A limit that has run out ends the logon before a buffer is taken or anything is sent.
    if (left == 0) {
      recordTimeout(error);
      return TROBIX_NOT_OK;
    }
    timeout = left >= kNoTimeout ? kNoTimeout - 1 : static_cast<std::uint32_t>(left);
  }
  SessionLock lock(m_lock);
  RequestPacket request(*this);
  // With a connection the buffer can come from its cache; without one it is allocated here in the
  // size settled by open.
  if (m_connection != nullptr) {
    if (m_connection->getRequestPacket(request, error, 0) != TROBIX_OK) return TROBIX_NOT_OK;
  } else {
    request.adoptBuffer(allocator.allocate(static_cast<std::size_t>(m_packetsize)),
                        static_cast<std::size_t>(m_packetsize));
  }
  // The exchange may replace the buffer; whatever it ends with is ours.
  P::RawPacket* packet = static_cast<P::RawPacket*>(request.releaseBuffer());
  P::RawPacket* answer = nullptr;
  Runtime::Error runtimeError;
  Runtime::TraceContext* trace = nullptr;
  Runtime::TaskTraceContext* flags = traceflagsOf(&runtime);
  if (flags != nullptr && (flags->flags & kTracePacket) != 0) trace = traceContextOf(&runtime);
  const bool ok = runtime.authenticate(m_session_handle, username.buffer(), static_cast<std::size_t>(username.length()),
                                       username.encoding(), password.buffer(),
                                       static_cast<std::size_t>(password.length()), password.encoding(), cookie,
                                       cookieLength, packet, answer, timeout, allocator, trace, runtimeError);
  // A call that succeeds without an answer counts as failed as well. The request buffer is out of
  // the RequestPacket's hands by now, so it has to be freed here.
  if (!ok || answer == nullptr) {
    if (packet != nullptr) allocator.deallocate(packet);
    nameTarget(runtimeError, "connecting to");
    // The time can run out in the session layer or in the network layer, each with a code of its
    // own. Both are reported as the same connect timeout.
    if (runtimeError.errorcode == ERR_TROBIX_CONNECT_TIMEOUT.get().error_no() ||
        runtimeError.errorcode == Network::ERR_NETWORK_CONNECT_TIMEOUT.get().error_no())
      recordTimeout(error);
    else
      record(error, TROBIX_ERR_CONNECTFAILED_INTERNAL_SIS, "RTE", static_cast<int>(runtimeError.errorcode),
             runtimeError.errortext);
    return TROBIX_NOT_OK;
  }
  const char* name = nullptr;
  std::size_t nameLength = 0;
  TROBIX_StringEncoding nameEncoding = TROBIX_StringEncodingType::Ascii;
  runtime.getUserName(m_session_handle, name, nameLength, nameEncoding);
  if (name != nullptr && nameLength > 0) username.set(name, static_cast<TROBIX_Length>(nameLength), nameEncoding);
  reply.setPacket(answer, &allocator, nullptr, 0, m_clientconnection_id);
  m_sessionid = reply.getSessionID();
  m_packetcount = static_cast<std::uint32_t>(reply.getPacketCount());
  return TROBIX_OK;
}

bool PhysicalConnection::request(const void* const* data, const std::size_t* lengths, std::size_t count,
                                 Runtime::Error& error) {
  Exchange exchange(*this);
  return exchange.request(data, lengths, count, error);
}

bool PhysicalConnection::receive(void*& data, std::size_t& length, viz::allocator& replyAllocator,
                                 Runtime::Error& error, ExpectedReply* expected) {
  Exchange exchange(*this);
  return exchange.receive(data, length, replyAllocator, error, expected);
}

bool PhysicalConnection::Exchange::request(const void* const* data, const std::size_t* lengths, std::size_t count,
                                           Runtime::Error& error) {
  PhysicalConnection& s = m_session;
  // Reset first, so that a send that fails does not leave the duration of an earlier one behind.
  // receive does the same with its own time.
  s.m_last_sendtime = -1;
  const bool ok = s.runtime.request(s.m_session_handle, data, lengths, count, s.m_last_sendtime, error);
  if (!ok) noteFailure(error);
  if (ok && TCPTimestampsEnabled.load(std::memory_order_relaxed)) internal::settrace_ts(s.m_last_sendtimestamp);
  return ok;
}

bool PhysicalConnection::Exchange::receive(void*& data, std::size_t& length, viz::allocator& replyAllocator,
                                           Runtime::Error& error, ExpectedReply* expected) {
  PhysicalConnection& s = m_session;
  s.m_last_receivetime = -1;
  const bool ok = s.runtime.receive(s.m_session_handle, data, length, replyAllocator, expected, s.m_last_receivetime,
                                    error);
  if (!ok) noteFailure(error);
  if (ok && TCPTimestampsEnabled.load(std::memory_order_relaxed)) internal::settrace_ts(s.m_last_receivetimestamp);
  return ok;
}

// Lets later calls report the real cause. If a receive fails with a network error, that error is
// kept in m_endedBy; when the next request then fails with just "session not connected", the
// caller gets the network error instead. With nothing remembered the plain error stands. open
// clears the memory, so a new session does not inherit it.
void PhysicalConnection::Exchange::noteFailure(Runtime::Error& error) {
  Runtime::Error& ended = m_session.m_endedBy;
  if (error.errorcode != static_cast<std::int32_t>(ERR_TROBIX_SESSION_NOT_CONNECTED.get().error_no())) {
    ended = error;
  } else if (ended.errorcode != 0) {
    error = ended;
  }
}

void PhysicalConnection::Exchange::stampReceive() { internal::settrace_ts(m_session.m_last_receivetimestamp); }

bool PhysicalConnection::Exchange::roundTripStamped(const void* const* data, const std::size_t* lengths,
                                                    std::size_t count, Runtime::AfterSend& afterSend, void*& reply,
                                                    std::size_t& replyLength, viz::allocator& replyAllocator,
                                                    ExpectedReply* expected, bool& sent, Runtime::Error& error) {
  // The send time stamp goes before the caller's step, which may read it.
  struct Marks final : Runtime::AfterSend {
    PhysicalConnection& s;
    Runtime::AfterSend& next;
    Marks(PhysicalConnection& session, Runtime::AfterSend& then) : s(session), next(then) {}
    void sent() override {
      if (TCPTimestampsEnabled.load(std::memory_order_relaxed)) internal::settrace_ts(s.m_last_sendtimestamp);
      next.sent();
    }
  } marks(m_session, afterSend);
  const bool ok = trip(data, lengths, count, marks, reply, replyLength, replyAllocator, expected, sent, error);
  if (ok && TCPTimestampsEnabled.load(std::memory_order_relaxed)) stampReceive();
  return ok;
}

// Waits for the session lock, and so for an open, authenticate or close under way in another
// thread. breakConnection is the one that does not wait.
void PhysicalConnection::abort() {
  SessionLock lock(m_lock);
  runtime.abortCommunication(m_session_handle);
}

// Takes only m_handleLock, never the session lock, so it can reach a session whose thread is
// inside authenticate and holds m_lock for the whole exchange. The runtime is called on a copy
// after the lock is released, which keeps m_handleLock short for setSessionHandle.
void PhysicalConnection::breakConnection() {
  Runtime::SessionHandle session;
  {
    std::lock_guard<std::mutex> guard(m_handleLock);
    session = m_session_handle;
  }
  runtime.breakCommunication(session);
}

bool PhysicalConnection::isEndedByServer() {
  Runtime::SessionHandle session;
  {
    std::lock_guard<std::mutex> guard(m_handleLock);
    session = m_session_handle;
  }
  return session.is_valid() && runtime.isCommunicationEnded(session);
}

// open and close call this with the session lock held, which is why abort, under that lock, may
// read the handle without m_handleLock. The handle and m_connected change together under
// m_handleLock, and the epoch advances only when both are in place.
void PhysicalConnection::setSessionHandle(const Runtime::SessionHandle& session) {
  // Declared outside the locked block so that the former handle is destroyed after m_handleLock is
  // released; whatever its destructor does then holds up no thread waiting to copy the handle.
  Runtime::SessionHandle old;
  {
    std::lock_guard<std::mutex> guard(m_handleLock);
    old = m_session_handle;
    m_session_handle = session;
    m_connected.store(session.is_valid(), std::memory_order_release);
  }
  advanceStateEpoch();
}

void PhysicalConnection::close() {
  SessionLock lock(m_lock);
  // Makes a repeated close harmless, such as the one from the destructor after an explicit close,
  // and keeps m_disconnect_time at the moment of the real one.
  if (!m_session_handle.is_valid()) return;
  internal::settrace_ts(m_disconnect_time);
  distributionLine(runtime, [&](TraceOStream& os) {
    os << "::PHYSICAL CONNECTION CLOSE " << m_disconnect_time << " [" << static_cast<const void*>(this) << "]";
  });
  // A failed release is not reported: the handle is dropped in either case, and the object counts
  // as disconnected.
  Runtime::Error ignored;
  runtime.releaseSession(m_session_handle, ignored);
  setSessionHandle(Runtime::SessionHandle());
}

// Abandoned is tested first and hides whether a session is still connected. A connected session
// may show a disconnect time as well: it stems from an earlier close, since open does not clear
// it.
void PhysicalConnection::sqlTrace(TraceOStream& os) const {
  os << "  PHYSICAL CONNECTION - [" << static_cast<const void*>(this) << "]";
  if (m_abandoned.load()) {
    os << "  [ABANDONED]\n";
  } else if (isConnected()) {
    os << (isMaster() ? "  [CONNECTED - MASTER]\n" : "  [CONNECTED]\n");
    os << "  CONNECTED AT        : " << m_connect_time << "\n";
    if (m_disconnect_time.isset) os << "  LAST DISCONNECTED AT: " << m_disconnect_time << "\n";
  } else {
    os << "  [DISCONNECTED]\n";
    os << "  CONNECTED AT        : " << m_connect_time << "\n";
    os << "  DISCONNECTED AT     : " << m_disconnect_time << "\n";
  }
  if (m_location.is_valid()) {
    viz::string text(allocator);
    m_location->getNetworkHost(text);
    os << "  NETWORK HOST        : " << text.c_str() << "\n";
    m_location->getNetworkAddress(text);
    os << "  NETWORK ADDRESS     : " << text.c_str() << "\n";
    os << "  NETWORK PORT        : " << static_cast<unsigned>(m_location->getPort()) << "\n";
  }
  os << "  SERVER CONNECTION ID: " << m_server_connection_id << "\n";
  os << "  CLIENT CONNECTION ID: " << m_clientconnection_id << "\n";
  os << "  VOLUME ID           : " << getVolumeID() << "\n";
  os << "  SESSION ID          : " << m_sessionid << "\n";
  if (TCPTimestampsEnabled.load(std::memory_order_relaxed)) {
    if (m_last_sendtimestamp.isset) os << "  LAST SEND TIME      : " << m_last_sendtimestamp << "\n";
    if (m_last_receivetimestamp.isset) os << "  LAST RECEIVE TIME   : " << m_last_receivetimestamp << "\n";
  }
}

}  // namespace TROBIX
