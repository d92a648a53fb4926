#pragma once
// `Communication::Raw::ClientSocket`: the stream adapter over one
// Network::SimpleClientSocket. Receives return after the first read;
// `setTimeout` bounds the following sends and receives of the socket. The
// socket is owned: the adapter's destruction closes an open descriptor.

#include "Interfaces/TROBIX/impl/support/SimpleClientSocket.hpp"
#include "Interfaces/TROBIX/impl/support/Stream.hpp"

namespace Communication {
namespace Raw {

class ClientSocket : public Stream {
 public:
  ClientSocket() = default;

  void connect() override {}
  void accept(const void*, std::size_t) override {}
  std::size_t send(const void* data, std::size_t length, std::int64_t& time) override;
  std::size_t send(const struct iovec* buffers, int count, std::int64_t& time) override;
  std::size_t receive(void* data, std::size_t length, std::int64_t& time) override;
  // Non-blocking mode reads nothing and answers 0.
  std::size_t receive(void* data, std::size_t length, Mode mode, std::int64_t& time) override;
  void shutdown() override {}
  Mode getMode() const override { return ModeBlocking; }
  bool isEncrypted() const override { return false; }
  void waitMessage(std::uint32_t) override {}
  void setTimeout(std::uint32_t milliseconds) override { m_Socket.setTimeout(milliseconds); }

  Network::SimpleClientSocket& getSocket() noexcept { return m_Socket; }
  const Network::SimpleClientSocket& getSocket() const noexcept { return m_Socket; }

 private:
  Network::SimpleClientSocket m_Socket;
};

}  // namespace Raw
}  // namespace Communication
