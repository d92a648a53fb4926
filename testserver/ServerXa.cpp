// The server's controls of distributed transactions and typed faults.
#include "TestServer.hpp"

namespace TestServer {

void Server::setFaultFor(int messageType, const FaultSpec& fault, unsigned times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_typedFaults[messageType] = TypedFault{fault, times};
}

void Server::setXaTokenLength(std::size_t length) { m_xa.setTokenLength(length); }

std::vector<Bytes> Server::xaTokens() const { return m_xa.issued(); }

}  // namespace TestServer
