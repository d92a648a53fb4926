#include "Interfaces/TROBIX/impl/runtime/SocketCommunication.hpp"

#include <poll.h>
#include <sys/uio.h>

#include <cstring>
#include <new>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Execution/ContextState.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/Filter.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectPropertyKeys.hpp"
#include "Interfaces/TROBIX/impl/runtime/ReplyReader.hpp"
#include "Interfaces/TROBIX/impl/runtime/StopWatch.hpp"
#include "Interfaces/TROBIX/impl/support/Address.hpp"
#include "Interfaces/TROBIX/impl/support/AddressText.hpp"
#include "Interfaces/TROBIX/impl/support/ClientSocket.hpp"
#include "Interfaces/TROBIX/impl/support/ReadAheadStream.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

namespace {

constexpr int kGatherWindow = 16;

std::uint16_t readHostU16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[noreturn]] void fail(const NamedErrorCode& code) {
  viz::runtime_error e(__FILE__, __LINE__, code);
  viz::tThrow(e);
}

// Whether the first `count` bytes a server sent on a plain connect open a TLS
// record, an alert or a handshake: content type, major version 3, a minor
// version up to 4 and, once it came, a length such a record can have. A
// server that waits for a TLS hello answers the plain initial request so, or
// with nothing at all.
bool opensTlsRecord(const unsigned char* bytes, std::size_t count) {
  constexpr unsigned char kAlert = 0x15;
  constexpr unsigned char kHandshake = 0x16;
  constexpr unsigned kLongestRecord = 16384 + 2048;
  if (count < 3 || (bytes[0] != kAlert && bytes[0] != kHandshake) || bytes[1] != 0x03 || bytes[2] > 0x04)
    return false;
  if (count < 5) return true;
  const unsigned length = static_cast<unsigned>(bytes[3]) << 8 | bytes[4];
  return bytes[0] == kAlert ? length == 2 : length > 0 && length <= kLongestRecord;
}

// A decimal number of at most nine digits with an optional sign; false for
// anything else, so that text or an overflow keeps the default.
bool readInt32(const char* text, std::int32_t& value) {
  if (text == nullptr) return false;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  if (*text == '\0') return false;
  std::int64_t v = 0;
  for (int digits = 0; *text != '\0'; ++text, ++digits) {
    if (*text < '0' || *text > '9' || digits >= 10) return false;
    v = v * 10 + (*text - '0');
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

const char* const SocketCommunication::PROTOCOL = "remote";

InfoRequest::InfoRequest(ByteOrder order) {
  const unsigned char kTemplate[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x14, 0x04, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01};
  std::memcpy(m_data, kTemplate, sizeof m_data);
  m_data[13] = order == BYTEORDER_BIG_ENDIAN ? 0x00 : 0x01;
}

SocketCommunication::SocketCommunication(const ConnectionURI& uri, Runtime& runtime, viz::allocator& allocator,
                                         int processStamp)
    : ClientCommunication(runtime, allocator, processStamp), m_uri(uri, allocator), m_host(allocator) {
  initialize();
}

SocketCommunication::~SocketCommunication() { destroyStream(); }

void SocketCommunication::initialize() {
  // Read as every address is read, so that a port is never cut to 16 bits
  // and a bracketed IPv6 literal keeps its colons. A refused address is
  // reported by open(), before any socket exists.
  const viz::string& location = m_uri.getLocation();
  ::support::AddressParts parts;
  const ::support::AddressFault fault =
      ::support::readAddress(location.c_str(), location.c_str() + location.size(), parts);
  m_addressRefused = fault != ::support::AddressFault::None && fault != ::support::AddressFault::NoPort;
  if (!m_addressRefused) {
    m_host.assign(parts.host, parts.hostLength);
    m_port = parts.port;
  }

  // "SID/NN": the instance number gives the default port.
  const viz::string& path = m_uri.getPath();
  if (m_port == 0 && path.size() >= 6 && path[3] == '/' && path[4] >= '0' && path[4] <= '9' && path[5] >= '0' &&
      path[5] <= '9') {
    const unsigned instance = static_cast<unsigned>((path[4] - '0') * 10 + (path[5] - '0'));
    m_port = static_cast<std::uint16_t>((m_uri.getArgument(ConnectKey::DATABASENAME) != nullptr ? 30013 : 30015) +
                                        100 * instance);
  }

  std::int32_t packetsize = 0;
  if (readInt32(m_uri.getArgument(ConnectKey::PACKETSIZE), packetsize) && packetsize > 1048575)
    m_packetsize = static_cast<std::uint64_t>(packetsize);
}

void SocketCommunication::getRemoteAddress(viz::string& address) const {
  std::lock_guard<std::mutex> lock(m_socketLock);
  if (m_socket == nullptr) {
    address.clear();
    return;
  }
  m_socket->getSocket().getRemoteAddress(address);
}

void SocketCommunication::getVersionInfo(Runtime::ServerVersionInfo& info) const {
  info.server_major = m_info.m_ServerMajor;
  info.server_minor = m_info.m_ServerMinor;
  info.response_major = m_info.m_ProtocolMajor;
  info.response_minor = m_info.m_ProtocolMinor;
}

void SocketCommunication::open(std::uint32_t timeout) {
  if (m_stream != nullptr) fail(ERR_TROBIX_SESSION_ALREADY_CONNECTED);
  if (timeout == 0) fail(ERR_TROBIX_CONNECT_TIMEOUT);
  if (m_addressRefused) {
    viz::runtime_error e(__FILE__, __LINE__, ERR_TROBIX_INVALID_COMMUNICATIONURI);
    e << viz::msgarg_text("uri", m_uri.getLocation().c_str());
    viz::tThrow(e);
  }
  try {
    Network::Address address(Network::Address::PROT_ANYTCPIP, m_host.c_str(), m_port, &allocator);
    {
      void* memory = allocator.allocate(sizeof(Communication::Raw::ClientSocket));
      auto* socket = new (memory) Communication::Raw::ClientSocket();
      std::lock_guard<std::mutex> lock(m_socketLock);
      m_socket = socket;
    }
    const support::StopWatch watch(timeout == kNoTimeout ? 0 : timeout);
    {
      Execution::ContextStateScope state(Execution::Context::self(), Execution::ContextState::NetworkConnect);
      m_socket->getSocket().connect(address, timeout);
    }
    {
      // Replies are read through it, and so are TLS records, whose header
      // and body would otherwise take two system calls of their own.
      void* memory = allocator.allocate(sizeof(Communication::Raw::ReadAheadStream));
      m_readAhead = new (memory) Communication::Raw::ReadAheadStream(*m_socket);
    }
    m_stream = m_readAhead;
    const Crypto::ConfigurationHndl configuration =
        Crypto::Configuration::createForConnection(m_uri, m_host.c_str(), allocator);
    if (configuration.is_valid()) {
      // Everything from the initial request on travels inside TLS. The
      // handshake is bounded by the connect time-out, so a silent peer ends
      // with the socket's time-out instead of a hang.
      m_ssl = Crypto::SSL::Filter::create(*m_readAhead, Crypto::SSL::Filter::TypeInitiator, Crypto::SSL::EXTERNAL,
                                          configuration, allocator);
      if (watch.hasLimit()) m_socket->setTimeout(static_cast<std::uint32_t>(watch.timeLeft()));
      m_ssl->connect();
      m_socket->setTimeout(kNoTimeout);
      m_stream = m_ssl;
    }
    sendInfoRequest(watch);
    unsigned char reply[8];
    std::size_t received = 0;
    try {
      receiveExactly(*m_stream, *m_socket, reply, sizeof reply, watch, received);
    } catch (viz::exception& e) {
      // A time-out or a closed socket alone would leave the user guessing.
      if (m_ssl != nullptr || !opensTlsRecord(reply, received)) throw;
      e.mark_processed();
      fail(ERR_TROBIX_SERVER_EXPECTS_TLS);
    }
    if (m_ssl == nullptr && opensTlsRecord(reply, sizeof reply)) fail(ERR_TROBIX_SERVER_EXPECTS_TLS);
    m_info.m_ServerMajor = reply[0];
    m_info.m_ServerMinor = readHostU16(reply + 1);
    m_info.m_ProtocolMajor = reply[3];
    m_info.m_ProtocolMinor = readHostU16(reply + 4);
  } catch (viz::exception& e) {
    destroyStream();
    if (e.error_no() == Network::ERR_NETWORK_CONNECT_TIMEOUT.get().error_no()) {
      e.mark_processed();
      fail(ERR_TROBIX_CONNECT_TIMEOUT);
    }
    throw;
  }
}

void SocketCommunication::sendInfoRequest(const support::StopWatch& watch) {
  const InfoRequest request;
  Execution::ContextStateScope state(Execution::ContextState::NetworkWrite);
  if (watch.hasLimit()) m_socket->setTimeout(static_cast<std::uint32_t>(watch.timeLeft()));
  std::int64_t time = 0;
  m_stream->send(request.m_data, request.m_size, time);
  m_socket->setTimeout(kNoTimeout);
}

void SocketCommunication::close() {
  if (m_stream == nullptr || m_socket == nullptr) fail(ERR_TROBIX_SESSION_NOT_CONNECTED);
  m_socket->getSocket().close();
}

void SocketCommunication::request(const void* const* buffers, const std::size_t* sizes, std::size_t count,
                                  std::uint32_t timeout, std::int64_t& sendtime, Execution::Context& self) {
  if (m_stream == nullptr) fail(ERR_TROBIX_SESSION_NOT_CONNECTED);
  sendtime = 0;
  try {
    Execution::ContextStateScope state(Execution::ContextStateScope::Own(), self, Execution::ContextState::NetworkWrite);
    if (timeout == kNoTimeout && count == 1 && m_ssl == nullptr) {
      // The usual request, one piece: as below, without the window.
      m_socket->getSocket().sendPiece(buffers[0], sizes[0], sendtime);
    } else if (timeout == kNoTimeout) {
      // One gathered write per window of buffers, straight from the caller's
      // memory.
      struct iovec window[kGatherWindow];
      for (std::size_t done = 0; done < count;) {
        int n = 0;
        for (; n < kGatherWindow && done + static_cast<std::size_t>(n) < count; ++n) {
          window[n].iov_base = const_cast<void*>(buffers[done + static_cast<std::size_t>(n)]);
          window[n].iov_len = sizes[done + static_cast<std::size_t>(n)];
        }
        std::int64_t time = 0;
        // Without TLS the stream is the read-ahead over the socket, which
        // hands sends on unchanged: they go to the socket straight.
        if (m_ssl == nullptr)
          m_socket->getSocket().sendv(window, n, time);
        else
          (void)m_stream->send(window, n, time);  // all of it or a throw: the count tells nothing more
        sendtime += time;
        done += static_cast<std::size_t>(n);
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        m_socket->setTimeout(timeout);
        std::int64_t time = 0;
        m_stream->send(buffers[i], sizes[i], time);
        m_socket->setTimeout(kNoTimeout);
        sendtime += time;
      }
    }
  } catch (viz::exception&) {
    destroyStream();
    throw;
  }
}

void SocketCommunication::receive(void*& buffer, std::size_t buffersize, std::size_t& receivedbytes,
                                  std::uint32_t timeout, std::int64_t& receivetime, viz::allocator& replyAllocator,
                                  ExpectedReply* expected, Execution::Context& self) {
  if (m_stream == nullptr) fail(ERR_TROBIX_SESSION_NOT_CONNECTED);
  const support::StopWatch watch(timeout == kNoTimeout ? 0 : timeout);
  try {
    // Without TLS the read-ahead is the stream, and the reply is read from
    // it in place.
    if (m_ssl == nullptr)
      receiveReplyPacket(*m_readAhead, *m_socket, buffer, buffersize, receivedbytes, receivetime, watch,
                         replyAllocator, expected, self);
    else
      receiveReplyPacket(*m_stream, *m_socket, buffer, buffersize, receivedbytes, receivetime, watch,
                         replyAllocator, expected, self);
  } catch (viz::exception&) {
    destroyStream();
    throw;
  }
}

void SocketCommunication::abort() {
  std::lock_guard<std::mutex> lock(m_socketLock);
  if (m_socket != nullptr) m_socket->getSocket().abort();
}

void SocketCommunication::breakChannel() {
  std::lock_guard<std::mutex> lock(m_socketLock);
  if (m_socket == nullptr) return;
  m_socket->getSocket().abort();
  // A shutdown wakes a call blocked on the socket in another thread; the
  // descriptor stays with the owner, so its number is not reused under that
  // call.
  m_socket->getSocket().shutdownChannel();
}

bool SocketCommunication::isChannelEnded() {
  std::lock_guard<std::mutex> lock(m_socketLock);
  if (m_socket == nullptr) return false;
  const int handle = m_socket->getSocket().getHandle();
  if (handle < 0) return false;
  // Nothing is due on an idle session: its end, or bytes no request asked
  // for (a TLS peer's closing record), mean the server is done with it.
  pollfd watched = {handle, static_cast<short>(POLLIN | POLLRDHUP), 0};
  return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void SocketCommunication::releaseInheritedChannel() {
  std::lock_guard<std::mutex> lock(m_socketLock);
  // The parent shares the connection: closing our descriptor leaves it
  // alone, where a shutdown would end it for the parent too.
  if (m_socket != nullptr) m_socket->getSocket().close();
}

void SocketCommunication::destroyStream() noexcept {
  m_stream = nullptr;
  if (m_ssl != nullptr) {
    // The filter goes before the socket it wraps.
    Crypto::SSL::Filter* filter = m_ssl;
    m_ssl = nullptr;
    filter->~Filter();
    allocator.deallocate(filter);
  }
  if (m_readAhead != nullptr) {
    // Before the socket it reads from; kept bytes of the ended session go
    // with it.
    Communication::Raw::ReadAheadStream* readAhead = m_readAhead;
    m_readAhead = nullptr;
    readAhead->~ReadAheadStream();
    allocator.deallocate(readAhead);
  }
  Communication::Raw::ClientSocket* socket;
  {
    std::lock_guard<std::mutex> lock(m_socketLock);
    socket = m_socket;
    m_socket = nullptr;
  }
  if (socket != nullptr) {
    socket->~ClientSocket();
    allocator.deallocate(socket);
  }
}

}  // namespace TROBIX
