#pragma once
// The LOB values a session handed out: BLOB, CLOB, NCLOB and TEXT column values
// leave in rows as 32-byte descriptors naming a locator of this store (with
// a first chunk of a configurable size), and ReadLOB and FindLOB requests of
// the same session read and search them by locator.
//
// Character LOBs are kept as CESU-8 (see LobValue). A row's value is
// either its bytes in SQLite or a reference into the server's LobBank.
//
// One session's, used on its thread.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "LobBank.hpp"
#include "Types.hpp"
#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"

namespace TestServer {

// Wire type codes of the LOB columns.
constexpr int kClobCode = 25;
constexpr int kNclobCode = 26;
constexpr int kBlobCode = 27;

// Whether a column or parameter of wire type `code` leaves as a LOB
// descriptor: CLOB, NCLOB, BLOB and TEXT (a character LOB, read as an
// NCLOB) among the types this server gives, as the client's table says.
inline bool isLobCode(int code) {
  const Communication::Protocol::DataTypeCodeFacts* facts = Communication::Protocol::findTypeCodeFacts(code);
  return facts != nullptr && Communication::Protocol::isLOBValueCode(facts->code);
}

class LobStore {
 public:
  // `inlineSize`: the most bytes of a value a row brings (0: none, every
  // read asks); whole characters only.
  LobStore(std::size_t inlineSize, const LobBank& bank) : m_inlineSize(inlineSize), m_bank(bank) {}

  // Writes the row value of a column of LOB type `code`: the descriptor of
  // a new locator and the first chunk, or the 2 bytes of a NULL. The
  // locator lives until its cursor closes or the transaction ends. `cut`
  // (the cutLobDescriptor hook) writes only the first 16 descriptor bytes.
  void encode(int code, sqlite3_value* value, std::uint64_t cursor, RowOut& out, bool cut = false);
  // Forgets the values of a closed cursor.
  void release(std::uint64_t cursor);
  // The replies to ReadLOB and FindLOB requests; an unknown locator gets an
  // error reply. A read answers at most `room` bytes of data in all.
  // `fault` is the lobReplyFault hook.
  Bytes readReply(const Bytes& request, std::uint64_t sessionId, std::size_t room, int fault = 0);
  Bytes findReply(const Bytes& request, std::uint64_t sessionId);
  // A locator for a value being written.
  std::uint64_t newLocator() { return m_next++; }
  // The locators die with the transaction.
  void clear() {
    m_values.clear();
    m_byCursor.clear();
  }
  std::size_t size() const { return m_values.size(); }

 private:
  // The value handed out lately with these bytes (as a row brings them),
  // if any.
  std::shared_ptr<const LobValue> recent(const unsigned char* data, std::size_t size, bool character) const;

  // The values handed out last stay, so selecting one again (a large one
  // read by one query after another) costs a comparison, not a new copy.
  static constexpr std::size_t kRecent = 2;
  std::size_t m_inlineSize;
  const LobBank& m_bank;
  std::vector<std::shared_ptr<const LobValue>> m_recent;
  std::map<std::uint64_t, std::shared_ptr<const LobValue>> m_values;
  std::multimap<std::uint64_t, std::uint64_t> m_byCursor;  // cursor to locator
  std::uint64_t m_next = 1;
};

}  // namespace TestServer
