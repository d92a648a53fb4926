#include "Xa.hpp"

#include <sqlite3.h>

#include <iterator>

namespace TestServer {

SharedConnection::SharedConnection(sqlite3* connection) : db(connection) {}

SharedConnection::~SharedConnection() { sqlite3_close(db); }

void XaRegistry::setTokenLength(std::size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_length = length < 1 ? 1 : length > kMaxTokenBytes ? kMaxTokenBytes : length;
}

Bytes XaRegistry::issue(const std::shared_ptr<SharedConnection>& connection, std::uint64_t transaction) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A connection's transactions are numbered in order, and a join checks
  // that the number is still the connection's: a token of an earlier one,
  // or of a connection that is gone, joins nothing any more.
  for (auto it = m_tokens.begin(); it != m_tokens.end();) {
    const std::shared_ptr<SharedConnection> held = it->second.connection.lock();
    const bool finished = held == nullptr || (held == connection && it->second.transaction < transaction);
    it = finished ? m_tokens.erase(it) : std::next(it);
  }
  Bytes token(m_length);
  // Byte i of token n is n + i, so tokens differ in their first byte and a
  // test can tell a token's bytes from its neighbour's; short tokens wrap
  // around, and one already known is skipped.
  do {
    ++m_serial;
    for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<unsigned char>(m_serial + i);
  } while (m_tokens.count(token) != 0 && m_serial % 256 != 0);
  m_tokens[token] = Entry{connection, transaction};
  if (m_keepIssued) m_issued.push_back(token);
  return token;
}

std::shared_ptr<SharedConnection> XaRegistry::find(const Bytes& token, std::uint64_t& transaction) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_tokens.find(token);
  if (it == m_tokens.end()) return nullptr;
  transaction = it->second.transaction;
  return it->second.connection.lock();
}

std::vector<Bytes> XaRegistry::issued() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_issued;
}

void XaRegistry::keepIssued(bool keep) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_keepIssued = keep;
  if (!keep) m_issued = std::vector<Bytes>();
}

std::size_t XaRegistry::held() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tokens.size();
}

}  // namespace TestServer
