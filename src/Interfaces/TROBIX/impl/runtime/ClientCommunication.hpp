#pragma once
// `TROBIX::ClientCommunication`: one session to one database server behind
// the runtime's opaque session handle, and its factory. The only kind is the
// TCP session of SocketCommunication.hpp.
//
// Every failure throws a viz exception; the runtime turns it into its error
// record. Requests and receives on one session are serialised by the caller
// (the physical connection's lock); `abort` and `breakChannel` may be called
// from any thread meanwhile.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"

namespace Execution {
class Context;
}  // namespace Execution

namespace TROBIX {

class ConnectionURI;

class ClientCommunication : public Runtime::CommunicationHandle, public RuntimeItem {
 public:
  static constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;

  // The server's version reply; all 0 until the handshake succeeded.
  struct Info {
    std::uint8_t m_ServerMajor = 0;
    std::uint16_t m_ServerMinor = 0;
    std::uint8_t m_ProtocolMajor = 0;
    std::uint16_t m_ProtocolMinor = 0;
  };

  // Parses `uri` and makes an unopened session for it on `allocator`, held by
  // the returned handle. Throws ERR_TROBIX_INVALID_COMMUNICATIONURI for a
  // text that does not parse or is not "velt:remote:".
  static Runtime::SessionHandle create(const char* uri, Runtime& runtime, viz::allocator& allocator,
                                       int processStamp);
  // The session behind a handle made by `create`; null for an empty handle.
  static ClientCommunication* of(const Runtime::SessionHandle& handle) noexcept {
    return static_cast<ClientCommunication*>(handle.get());
  }

  ClientCommunication(Runtime& runtime, viz::allocator& allocator, int processStamp);
  ~ClientCommunication() override;

  virtual void getRemoteAddress(viz::string& address) const = 0;
  virtual std::uint64_t getPacketSize() const { return 131072; }
  virtual void getVersionInfo(Runtime::ServerVersionInfo& info) const = 0;
  // Connects and handshakes within `timeout` milliseconds (kNoTimeout: none).
  virtual void open(std::uint32_t timeout) = 0;
  virtual void close() = 0;
  // Sends the `count` buffers in order; each gets `timeout` when one is given.
  // `self` is the calling thread's context (Execution::Context::self()),
  // whose state tells the network wait.
  virtual void request(const void* const* buffers, const std::size_t* sizes, std::size_t count,
                       std::uint32_t timeout, std::int64_t& sendtime, Execution::Context& self) = 0;
  // Reads one reply packet into `buffer` (capacity `buffersize`); a larger
  // reply or an error reply gets a new buffer from `allocator`, stored into
  // `buffer` (the caller's buffer stays the caller's). A reply `expected`
  // (when not null) does not admit is refused after its header. `self` as
  // for request.
  virtual void receive(void*& buffer, std::size_t buffersize, std::size_t& receivedbytes, std::uint32_t timeout,
                       std::int64_t& receivetime, viz::allocator& allocator, ExpectedReply* expected,
                       Execution::Context& self) = 0;
  // The two above on the calling thread's context, looked up here.
  void request(const void* const* buffers, const std::size_t* sizes, std::size_t count, std::uint32_t timeout,
               std::int64_t& sendtime);
  void receive(void*& buffer, std::size_t buffersize, std::size_t& receivedbytes, std::uint32_t timeout,
               std::int64_t& receivetime, viz::allocator& allocator, ExpectedReply* expected);
  virtual const ConnectionURI& getConnectionURI() const = 0;
  // Any thread: an interrupted call fails instead of being retried.
  virtual void abort() = 0;
  // Any thread: ends a call blocked in the session and every later one.
  virtual void breakChannel() = 0;
  // In a forked child: lets go of the inherited channel without touching the
  // connection the parent still uses.
  virtual void releaseInheritedChannel() = 0;
  // Any thread, no wait: the peer closed an idle channel, or sent on it
  // what no request asked for. False when not known.
  virtual bool isChannelEnded() { return false; }

  void getUserName(const char*& name, std::size_t& length, TROBIX_StringEncoding& encoding) const;
  void setUserName(const char* name, std::size_t length, TROBIX_StringEncoding encoding);

  EncodedString username;
  // The runtime's process stamp when the session was made; compared after a fork.
  const int creatorProcessStamp;
};

}  // namespace TROBIX
