// The logon of a session: AUTHENTICATE rounds driven by the authentication
// initiator, then one CONNECT request with the final token, the connect
// options and the client id.
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Authentication/Manager/Manager.hpp"
#include "Authentication/Manager/Method.hpp"
#include "BasisClient/System/Environment.hpp"
#include "BasisClient/System/SysTime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientCommunication.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectPropertyKeys.hpp"
#include "Interfaces/TROBIX/impl/runtime/ReplyReader.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/support/SecretText.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/ConnectionURI.hpp"
#include "api/Communication/Protocol/Containers.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/PacketTrace.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/sstream.hpp"

#ifndef TROBIX_CLIENT_VERSION
#define TROBIX_CLIENT_VERSION "1.0.0.dev"
#endif

namespace TROBIX {

namespace {

namespace P = Communication::Protocol;
namespace A = Authentication;

constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;
constexpr int kTracePacket = 4;
// The methods whose CONNECT reply hands out a session cookie.
constexpr char kMethodSAML[] = "SAML";
constexpr char kMethodGSS[] = "GSS";
constexpr std::size_t kCookieLength = 32;

[[noreturn]] void raise(const NamedErrorCode& code) {
  viz::runtime_error e(__FILE__, __LINE__, code);
  viz::tThrow(e);
}

// The 32-byte type sets of the columnar and row-slot-image result formats.
P::DataTypeCodeSet typeSet(const int* codes, std::size_t count) {
  P::DataTypeCodeSet set;
  for (std::size_t i = 0; i < count; ++i) set.insert(static_cast<P::DataTypeCodeEnum>(codes[i]));
  return set;
}

const P::DataTypeCodeSet& supportedColumnarResultTypes() {
  static const int codes[] = {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 29, 30, 33, 35, 49, 52, 61, 74, 75};
  static const P::DataTypeCodeSet set = typeSet(codes, sizeof codes / sizeof codes[0]);
  return set;
}

const P::DataTypeCodeSet& supportedRowSlotImageResultTypes() {
  static const int codes[] = {2, 3, 5, 6, 7, 9, 11, 13, 29, 30, 33, 35, 61};
  static const P::DataTypeCodeSet set = typeSet(codes, sizeof codes / sizeof codes[0]);
  return set;
}

bool equalsNoCase(const char* a, const char* b) {
  if (a == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

// The deadline of the whole exchange (none for a time-out of 0 or ~0).
class Deadline {
 public:
  explicit Deadline(std::uint32_t timeout)
      : m_limited(timeout != 0 && timeout != kNoTimeout), m_end(System::getSystemMilliTimeUTC() + timeout) {}
  void check() const {
    if (m_limited && System::getSystemMilliTimeUTC() > m_end) raise(ERR_TROBIX_CONNECT_TIMEOUT);
  }
  std::uint32_t left() const {
    if (!m_limited) return kNoTimeout;
    const std::uint64_t now = System::getSystemMilliTimeUTC();
    return now >= m_end ? 0 : static_cast<std::uint32_t>(m_end - now);
  }

 private:
  const bool m_limited;
  const std::uint64_t m_end;
};

// The exchange's packet buffer: it may be replaced by a larger one on
// receive; whatever it holds at the end goes to the caller.
struct PacketBuffer {
  viz::allocator& allocator;
  P::RawPacket*& packet;
  std::size_t size;

  // Makes the buffer hold at least `needed` bytes (content not kept).
  void reserve(std::size_t needed) {
    if (size >= needed) return;
    void* fresh = allocator.allocate(needed);
    allocator.deallocate(packet);
    packet = static_cast<P::RawPacket*>(fresh);
    size = needed;
  }
};

void tracePacket(Runtime::TraceContext* trace, const P::RequestPacket& packet) {
  if (trace == nullptr) return;
  if (TraceOStream* os = trace->getTraceStream(kTracePacket)) *os << packet;
}

void tracePacket(Runtime::TraceContext* trace, const P::ReplyPacket& packet) {
  if (trace == nullptr) return;
  if (TraceOStream* os = trace->getTraceStream(kTracePacket)) *os << packet;
}

// Sends the request in the buffer and receives the reply into it; false
// with `error` filled when the transport failed or the reply answers
// another request. Validates the reply. Every request of the logon goes
// out with packet count 0, so its reply must carry 0; a reply that is not a
// refusal must also carry `sessionId` when that is not 0 (the id that the
// first reply granted).
bool exchange(ClientRuntime& runtime, const Runtime::SessionHandle& session, PacketBuffer& buffer,
              std::size_t receiveCapacity, std::int64_t& sendtime, std::int64_t& receivetime,
              const Deadline& deadline, Runtime::TraceContext* trace, std::size_t& received,
              std::uint64_t sessionId, Runtime::Error& error) {
  P::RequestPacket request(buffer.packet);
  request.storeProfile(static_cast<long>(sendtime), static_cast<long>(receivetime));
  tracePacket(trace, request);
  const void* piece = buffer.packet;
  const std::size_t length = request.getLength();
  if (!runtime.request(session, &piece, &length, 1, deadline.left(), sendtime, error)) return false;
  deadline.check();
  void* data = buffer.packet;
  std::size_t size = receiveCapacity;
  {
    // Another request's reply is refused after its header, as in the round
    // trip: its body may be huge or never come.
    ExpectedReply expected(ExpectedReply::Logon(), sessionId);
    const bool received =
        runtime.receive(session, data, size, buffer.allocator, &expected, deadline.left(), receivetime, error);
    expected.describeRefusal(error);
    if (!received) return false;
  }
  if (data != buffer.packet) {
    buffer.allocator.deallocate(buffer.packet);
    buffer.packet = static_cast<P::RawPacket*>(data);
    buffer.size = size;
  }
  received = size;
  deadline.check();
  P::ReplyPacket reply(buffer.packet);
  if (received > 0x7FFFFFFFu || !reply.validate(static_cast<unsigned>(received))) raise(ERR_TROBIX_PROTOCOL_ERROR);
  tracePacket(trace, reply);
  // A refusal may come before any id is granted and name none. A refusal
  // is an error segment: a reply with warnings still answers the request.
  const bool refusal = reply.GetFirstSegment().isErrorSegment();
  // A refusal whose entry cannot be read, or that names none, is malformed,
  // as every other reply's.
  if (refusal) {
    const P::ErrorPart entries(reply.GetFirstSegment().FindPart(P::PartKind_Error));
    if (entries.isValid() && !entries.holdsErrors()) raise(ERR_TROBIX_PROTOCOL_ERROR);
  }
  const std::uint64_t expected = sessionId == 0 || refusal ? reply.getSessionID() : sessionId;
  return replyAnswersRequest(buffer.packet, received, expected, 0, error);
}

// The initiator's error text into `error` (code -1) when it has one.
void takeInitiatorError(A::Manager::Initiator& initiator, viz::allocator& allocator, Runtime::Error& error) {
  viz::string text(allocator);
  initiator.getError(text);
  if (!text.empty()) error.setError(-1, text.c_str());
}

void convertText(const char* data, std::size_t length, TROBIX_StringEncoding encoding,
                 TROBIX_StringEncoding target, viz::allocator& allocator, viz::string& out) {
  EncodedString source(allocator);
  source.set(data != nullptr ? data : "", static_cast<TROBIX_Length>(length), encoding);
  if (source.convert(out, target) != TROBIX_OK) raise(ERR_TROBIX_PROTOCOL_ERROR_AUTHENTICATION);
  if (source.length() > 0) std::memset(const_cast<char*>(source.buffer()), 0, static_cast<std::size_t>(source.length()));
}

// A logon request that does not hold all it was given: a part, token or
// option cut off would go out missing, so the logon ends with the library's
// packet error instead.
struct RequestExhausted {};

void written(P::PI_Retcode rc) {
  if (rc != P::PI_OK) throw RequestExhausted();
}

// Keeps the first failure of a run of writes.
void keepFirst(P::PI_Retcode& first, P::PI_Retcode rc) {
  if (first == P::PI_OK) first = rc;
}

}  // namespace

P::PI_Retcode ClientRuntime::setConnectOptions(const ConnectionURI& uri, P::ConnectOptionsPart& options) {
  P::PI_Retcode rc =
      options.addCompleteArrayExecution(uri.getBooleanArgument(ConnectKey::COMPLETEARRAYEXECUTION, false));
  int version = 6;
  if (const char* text = uri.getArgument(ConnectKey::DATAFORMATSUPPORT)) version = std::atoi(text) & 0xFF;
  const P::PI_Retcode format = options.addDataFormatVersion(version == 1 || version == 3 ? version : 1);
  keepFirst(rc, format);
  const bool firstWritten = format == P::PI_OK;
  if (firstWritten && (version == 1 || (version >= 4 && version <= 7))) {
    const P::PI_Retcode second = options.addIntOption(P::ConnectOption_DataFormatVersion2, version);
    keepFirst(rc, second);
    if (second == P::PI_OK) options.incrementArgumentCount();
  }
  keepFirst(rc, options.addLargeNumberOfParametersSupport(
                    uri.getBooleanArgument(ConnectKey::LARGENUMBEROFPARAMETERSUPPORT, false)));
  if (const char* locale = uri.getArgument(ConnectKey::LOCALE))
    keepFirst(rc, options.addClientLocale(locale, static_cast<unsigned>(std::strlen(locale))));
  const char* distribution = uri.getArgument(ConnectKey::DISTRIBUTION);
  if (distribution != nullptr && !equalsNoCase(distribution, "off")) {
    keepFirst(rc, options.addDistributionEnabled(true));
    if (equalsNoCase(distribution, "connection"))
      keepFirst(rc, options.addClientDistributionMode(P::DistributionMode_Connection));
    else if (equalsNoCase(distribution, "statement_only"))
      keepFirst(rc, options.addClientDistributionMode(P::DistributionMode_Statement));
    else if (equalsNoCase(distribution, "statement"))
      keepFirst(rc, options.addClientDistributionMode(P::DistributionMode_Statement_Connection));
  }
  if (equalsNoCase(uri.getArgument(ConnectKey::VARCHARMODE), "KUVO")) keepFirst(rc, options.addKuvoVarcharMode(true));
  keepFirst(rc, options.addSelectForUpdateSupported(true));
  keepFirst(rc, options.addNonTransactionalPrepareSupport(
                    uri.getBooleanArgument(ConnectKey::NONTRANSACTIONALPREPARE, false)));
  keepFirst(rc, options.addDistributionProtocolVersion(3));
  if (uri.getBooleanArgument(ConnectKey::TABLEOUTPUTPARAMETERSUPPORT, false))
    keepFirst(rc, options.addTableOutputParameterMetadataSupported(true));
  if (uri.getBooleanArgument(ConnectKey::DESCRIBETABLEOUTPUTPARAMETER, false))
    keepFirst(rc, options.addDescribeTableOutputParameterData(true));
  if (uri.getBooleanArgument(ConnectKey::COLUMNARRESULT, false))
    keepFirst(rc, options.addColumnWiseResultSupport(supportedColumnarResultTypes()));
  if (uri.getBooleanArgument(ConnectKey::ROWSLOTIMAGERESULT, false))
    keepFirst(rc, options.addRowSlotImageResultSupport(supportedRowSlotImageResultTypes()));
  if (uri.getBooleanArgument(ConnectKey::SCROLLABLERESULT, false))
    keepFirst(rc, options.addScrollableResultSetSupport(true));
  if (const char* associated = uri.getArgument(ConnectKey::ASSOCIATEDCONNECTIONID))
    keepFirst(rc, options.addAssociatedConnectionID(std::atoi(associated)));
  // The reentrant form: connects run on several threads at once, and
  // getpwuid hands every caller the same static record.
  passwd record;
  passwd* user = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &record, buffer, sizeof buffer, &user) == 0 && user != nullptr &&
      user->pw_name != nullptr) {
    keepFirst(rc, options.addOSUser(user->pw_name, static_cast<unsigned>(std::strlen(user->pw_name))));
  }
  keepFirst(rc, options.addUpdateTopologyAnywhere(true));
  return rc;
}

P::PI_Retcode ClientRuntime::setConnectOptions(const SessionHandle& session, P::ConnectOptionsPart& options) {
  const ClientCommunication* communication = ClientCommunication::of(session);
  if (communication == nullptr) return P::PI_NOT_OK;
  return setConnectOptions(communication->getConnectionURI(), options);
}

void ClientRuntime::getClientId(const char* hostname, std::size_t hostnameLength,
                                TROBIX_StringEncodingType::Encoding hostnameEncoding, viz::string& clientid) {
  viz::basic_ostringstream<char> pid(global_allocator());
  pid << static_cast<long>(::getpid());
  clientid.assign(pid.c_str());
  clientid.append("@");
  viz::string host(global_allocator());
  bool converted = false;
  try {
    convertText(hostname, hostnameLength, hostnameEncoding, TROBIX_StringEncodingType::CESU8, global_allocator(),
                host);
    converted = true;
  } catch (viz::exception& e) {
    e.mark_processed();
  }
  clientid.append(converted ? host.c_str() : "invalid hostname");
}

bool ClientRuntime::authenticate(const SessionHandle& session, const char* username, std::size_t usernameLength,
                                 TROBIX_StringEncodingType::Encoding usernameEncoding, const char* password,
                                 std::size_t passwordLength, TROBIX_StringEncodingType::Encoding passwordEncoding,
                                 unsigned char* cookie, std::size_t cookieLength, P::RawPacket*& packet,
                                 P::RawPacket*& reply, std::uint32_t timeout, viz::allocator& allocator,
                                 TraceContext* trace, Error& error) {
  const bool forked = isSessionUsedInForkedProcess(session);
  try {
    ClientCommunication* communication = ClientCommunication::of(session);
    if (communication == nullptr || packet == nullptr) raise(ERR_TROBIX_SESSION_NOT_CONNECTED);
    communication->setUserName(username, usernameLength, usernameEncoding);
    viz::string user(allocator);
    convertText(username, usernameLength, usernameEncoding, TROBIX_StringEncodingType::CESU8, allocator, user);
    SecretText secret(allocator);
    if (cookieLength == 0)
      convertText(password, passwordLength, passwordEncoding, TROBIX_StringEncodingType::UTF8, allocator,
                  secret.text);

    utsname node{};
    ::uname(&node);
    viz::string clientid(allocator);
    getClientId(node.nodename, std::strlen(node.nodename), TROBIX_StringEncodingType::Ascii, clientid);

    viz::smart_ptr<A::Manager::Initiator> initiator = A::Manager::createInitiatorSmartPtr(allocator);
    initiator->setLogonName(user.data(), user.size());
    if (cookieLength == 0) {
      initiator->setPolicy(A::Manager::PolicyDefault);
      initiator->initialize(!secret.text.empty());
      initiator->setPlainVerifier(secret.text.data(), secret.text.size());
    } else {
      initiator->setPolicy(A::Manager::PolicySessionCookie);
      initiator->initialize(false);
      SecretText verifier(allocator);
      verifier.text.assign(reinterpret_cast<const char*>(cookie), cookieLength);
      verifier.text.append(clientid);
      initiator->setPlainVerifier(verifier.text.data(), verifier.text.size());
    }

    const Deadline deadline(timeout);
    PacketBuffer buffer{allocator, packet, 0};
    const unsigned capacity = P::RequestPacket(packet).getVarPartSize() + P::kPacketHeaderSize;
    buffer.size = capacity;
    std::uint64_t sessionId = 0;
    std::int64_t sendtime = -1;
    std::int64_t receivetime = -1;
    std::size_t connectSize = capacity;
    const char* application = System::Environment::getExecutable(false);
    A::Manager::Status status = A::Manager::StatusInitial;
    void* token = nullptr;
    std::size_t tokenLength = 0;
    bool first = true;

    do {
      deadline.check();
      if (!first) {
        buffer.reserve(capacity);
        P::RequestPacket(packet).reset(capacity);
      }
      P::RequestPacket request(packet);
      request.setSessionID(sessionId);
      request.setPacketCount(0);
      P::RequestSegment segment = request.addSegment(P::MessageType_Authenticate);
      P::ClientContextPart context(segment.AddPart(P::PartKind_ClientContext));
      written(context.addClientContext(TROBIX_CLIENT_VERSION, "TROBIX", application));
      written(segment.ClosePart(context));
      P::Part auth = segment.AddPart(P::PartKind_Authentication);
      // A first step that fails leaves the status at StatusError or
      // StatusInitial, which the branches below turn into the error.
      if (first) (void)initiator->evaluate(nullptr, 0, token, tokenLength, status);
      first = false;
      if (status == A::Manager::StatusContinue) {
        written(auth.AddArgument(token, static_cast<int>(tokenLength)));
      } else if (status == A::Manager::StatusError) {
        takeInitiatorError(*initiator, allocator, error);
      } else if (status == A::Manager::StatusInitial) {
        raise(ERR_TROBIX_PROTOCOL_ERROR_AUTHENTICATION);
      }
      written(segment.ClosePart(auth));
      if (status == A::Manager::StatusVerifierRequest) raise(ERR_TROBIX_LOGON_CREDENTIAL_MISSING);
      if (status != A::Manager::StatusContinue) return false;

      std::size_t received = 0;
      if (!exchange(*this, session, buffer, capacity, sendtime, receivetime, deadline, trace, received, sessionId,
                    error))
        return false;
      P::ReplyPacket answer(packet);
      if (sessionId == 0) sessionId = answer.getSessionID();
      connectSize = received > capacity ? received : capacity;
      P::ReplySegment replySegment = answer.GetFirstSegment();
      if (replySegment.isErrorSegment()) {
        reply = packet;
        return true;
      }
      P::Part in = replySegment.FindPart(P::PartKind_Authentication);
      if (!in.isValid()) raise(ERR_TROBIX_PROTOCOL_ERROR);
      if (in.getReadData() == nullptr || in.getLength() == 0) raise(ERR_TROBIX_PROTOCOL_ERROR_AUTHENTICATION);
      const bool evaluated = initiator->evaluate(in.getReadData(), in.getLength(), token, tokenLength, status);
      if (!evaluated || status == A::Manager::StatusInitial || status == A::Manager::StatusComplete ||
          status == A::Manager::StatusError) {
        // A reply the method cannot read leaves no text of its own.
        takeInitiatorError(*initiator, allocator, error);
        if (error.errorcode == 0) error.setError(-1, "Invalid authentication reply");
        return false;
      }
      if (status == A::Manager::StatusVerifierRequest) raise(ERR_TROBIX_LOGON_CREDENTIAL_MISSING);
    } while (status == A::Manager::StatusContinue);

    // CONNECT. It goes out with session id 0: the server knows the session
    // from its socket, and every later request carries the granted id.
    deadline.check();
    buffer.reserve(connectSize);
    P::RequestPacket request(packet);
    request.setVarPartSize(static_cast<unsigned>(connectSize - P::kPacketHeaderSize));
    request.reset(0);
    P::RequestSegment segment = request.addSegment(P::MessageType_Connect);
    P::Part context = segment.AddPart(P::PartKind_ClientContext);
    written(segment.ClosePart(context));
    P::Part auth = segment.AddPart(P::PartKind_Authentication);
    written(auth.AddArgument(token, static_cast<int>(tokenLength)));
    written(segment.ClosePart(auth));
    P::ConnectOptionsPart options(segment.AddPart(P::PartKind_ConnectOptions));
    written(setConnectOptions(session, options));
    written(segment.ClosePart(options));
    P::Part client = segment.AddPart(P::PartKind_ClientID);
    written(client.AddArgument(clientid.data(), static_cast<int>(clientid.size())));
    written(segment.ClosePart(client));
    std::size_t received = 0;
    // The session adopts the id of the CONNECT reply: it must be the one
    // the AUTHENTICATE reply granted (a refusal may name none).
    if (!exchange(*this, session, buffer, connectSize, sendtime, receivetime, deadline, trace, received, sessionId,
                  error))
      return false;
    reply = packet;
    P::ReplySegment replySegment = P::ReplyPacket(packet).GetFirstSegment();
    // AUTHENTICATE replies carry packet count 0 as well: only the connect
    // options tell a CONNECT reply from a doubled AUTHENTICATE reply, whose
    // token the method must never see as the final one.
    if (!replySegment.isErrorSegment() && !replySegment.FindPart(P::PartKind_ConnectOptions).isValid()) {
      error.setError(static_cast<std::int32_t>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()),
                     "Protocol error: the CONNECT reply carries no connect options");
      reply = nullptr;
      return false;
    }
    P::Part in = replySegment.FindPart(P::PartKind_Authentication);
    if (!in.isValid()) {
      if (replySegment.isErrorSegment()) return true;
      raise(ERR_TROBIX_PROTOCOL_ERROR);
    }
    if (in.getReadData() == nullptr || in.getLength() == 0) raise(ERR_TROBIX_PROTOCOL_ERROR_AUTHENTICATION);
    if (!initiator->evaluate(in.getReadData(), in.getLength(), token, tokenLength, status) ||
        status == A::Manager::StatusError) {
      // A final token the method rejects is a failed logon, not a warning.
      takeInitiatorError(*initiator, allocator, error);
      if (error.errorcode == 0) error.setError(-1, "Invalid authentication reply");
      reply = nullptr;
      return false;
    }
    if (status == A::Manager::StatusContinue || status == A::Manager::StatusFinal) {
      A::Method* method = initiator->getFirstMethod();
      const char* name = method != nullptr ? method->getMethodName() : nullptr;
      const unsigned char* fresh = initiator->getSessionCookieStr();
      const bool cookieMethod =
          name != nullptr && (std::strcmp(name, kMethodSAML) == 0 || std::strcmp(name, kMethodGSS) == 0);
      const std::size_t freshLength = fresh != nullptr ? std::strlen(reinterpret_cast<const char*>(fresh)) : 0;
      if (cookieMethod && fresh != nullptr && freshLength != kCookieLength) {
        // Anything but a whole cookie would log the next session on with
        // bytes the server never issued.
        if (trace != nullptr) {
          if (TraceOStream* os = trace->getTraceStream(kTracePacket))
            *os << "WARNING : session cookie of " << static_cast<unsigned long>(freshLength)
                << " characters ignored\n";
        }
      } else if (cookieMethod && fresh != nullptr) {
        std::memcpy(cookie, fresh, kCookieLength);
        viz::string confirmed(allocator);
        if (initiator->getLogonName(confirmed) && !confirmed.empty())
          communication->setUserName(confirmed.data(), confirmed.size(), TROBIX_StringEncodingType::CESU8);
      }
    }
    return true;
  } catch (const RequestExhausted&) {
    const internal::ErrorData& exhausted = internal::ErrorData::get(TROBIX_ERR_PACKET_EXHAUSTED);
    error.setError(exhausted.errorcode, exhausted.messageformat);
  } catch (const viz::exception& e) {
    setRuntimeError(error, e, forked);
  } catch (...) {
    error.setError(99999, "Unknown error (no message)");
  }
  reply = nullptr;
  return false;
}

}  // namespace TROBIX
