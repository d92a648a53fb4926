#pragma once
// `TROBIX::SocketCommunication`: the TCP session to one server. `open`
// resolves the URI's location, connects, and performs the initial handshake
// (the 14-byte InfoRequest and the 8-byte version reply); requests go out as
// gathered writes from the caller's buffers; replies are read through a
// read-ahead above the socket (below TLS), so that the 56 bytes of packet
// and first segment header and the body behind them usually come from one
// system call, and a large body goes straight into its final buffer.
//
// After any failure of open, request or receive the socket is gone and the
// session refuses further use with ERR_TROBIX_SESSION_NOT_CONNECTED.
// `abort`, `breakChannel` may be called from any thread; everything else by
// the one thread that owns the session at the time.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Interfaces/TROBIX/impl/runtime/ClientCommunication.hpp"
#include "api/Communication/Protocol/ConnectionURI.hpp"

namespace Communication {
namespace Raw {
class ClientSocket;
class ReadAheadStream;
class Stream;
}  // namespace Raw
}  // namespace Communication

namespace Crypto {
namespace SSL {
class Filter;
}  // namespace SSL
}  // namespace Crypto

namespace TROBIX {

namespace support {
struct StopWatch;
}  // namespace support

// The initial request: 14 fixed bytes ending in the byte order.
//   0-3  FF FF FF FF
//   4    04
//   5-6  00 14
//   7    04
//   8-9  00 01
//   10   00
//   11   01
//   12   01
//   13   byte order: 01 little endian (always sent), 00 big endian
struct InfoRequest {
  enum ByteOrder { BYTEORDER_BIG_ENDIAN = 0, BYTEORDER_LITTLE_ENDIAN = 1, BYTEORDER_NATIVE = 1 };
  explicit InfoRequest(ByteOrder order = BYTEORDER_NATIVE);
  unsigned char m_data[14];
  std::size_t m_size = 14;
};

class SocketCommunication : public ClientCommunication {
 public:
  // The URI protocol of this session kind, "remote".
  static const char* const PROTOCOL;
  static constexpr std::uint64_t kDefaultPacketSize = 1048576;
  // Largest var part a reply may announce.
  static constexpr std::uint32_t kMaxVarPartLength = 0x7FFFFFDF;

  // Copies `uri`; takes host, port and packet size from it.
  SocketCommunication(const ConnectionURI& uri, Runtime& runtime, viz::allocator& allocator, int processStamp);
  ~SocketCommunication() override;

  void getRemoteAddress(viz::string& address) const override;
  std::uint64_t getPacketSize() const override { return m_packetsize; }
  void getVersionInfo(Runtime::ServerVersionInfo& info) const override;
  // Throws ERR_TROBIX_SESSION_ALREADY_CONNECTED, ERR_TROBIX_CONNECT_TIMEOUT
  // (also for a time-out of 0, without touching the network), the network
  // errors, or the crypto configuration's error when ENCRYPT is asked for.
  void open(std::uint32_t timeout) override;
  void close() override;
  using ClientCommunication::receive;
  using ClientCommunication::request;
  void request(const void* const* buffers, const std::size_t* sizes, std::size_t count, std::uint32_t timeout,
               std::int64_t& sendtime, Execution::Context& self) override;
  // Also throws, right after the 56 header bytes and before any of the body
  // is read, ERR_TROBIX_PROTOCOL_ERROR for a reply that does not answer the
  // thread's ExpectedReply (ReplyReader.hpp), ERR_TROBIX_REPLY_TOO_LARGE for
  // a var part above kMaxVarPartLength and ERR_TROBIX_PROTOCOL_ERROR for one
  // below 24. The unread body goes with the socket.
  void receive(void*& buffer, std::size_t buffersize, std::size_t& receivedbytes, std::uint32_t timeout,
               std::int64_t& receivetime, viz::allocator& allocator, ExpectedReply* expected,
               Execution::Context& self) override;
  const ConnectionURI& getConnectionURI() const override { return m_uri; }
  void abort() override;
  void breakChannel() override;
  void releaseInheritedChannel() override;
  bool isChannelEnded() override;

  const viz::string& getHost() const noexcept { return m_host; }
  std::uint16_t getPort() const noexcept { return m_port; }

 private:
  void initialize();
  void sendInfoRequest(const support::StopWatch& watch);
  // Destroys filter and socket (closing the descriptor); the session is then
  // unusable.
  void destroyStream() noexcept;

  Communication::Raw::Stream* m_stream = nullptr;
  Communication::Raw::ClientSocket* m_socket = nullptr;
  Communication::Raw::ReadAheadStream* m_readAhead = nullptr;
  Crypto::SSL::Filter* m_ssl = nullptr;
  std::uint64_t m_packetsize = kDefaultPacketSize;
  ConnectionURI m_uri;
  viz::string m_host;
  std::uint16_t m_port = 0;
  // The location is no address (a port out of range, a misplaced bracket):
  // open() refuses it.
  bool m_addressRefused = false;
  Info m_info;
  // Keeps the socket alive while another thread breaks or aborts it.
  mutable std::mutex m_socketLock;
};

}  // namespace TROBIX
