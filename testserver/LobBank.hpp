#pragma once
// LOB values and the bank that keeps the large ones out of SQLite.
//
// A LobValue is the bytes of a BLOB, or the CESU-8 of a CLOB or NCLOB with
// its character count; a character is one CESU-8 sequence (one UTF-16 code
// unit: a surrogate pair counts two) in every size, position and length. A
// value keeps the byte offset of every 1024th character, so a read from any
// position scans at most 1023 characters.
//
// The bank holds values for every volume of the server; the SQLite row
// keeps a 16-byte reference instead of the bytes, so a statement that
// stores a large value written piece by piece costs no copy into the file,
// and a row selected hands out the value itself. SQL sees the reference,
// not the value: functions and comparisons over a banked column do not
// work on its content.
//
// A value stays while a row refers to it. The bank counts references on
// the rows of every connection it watches: a row taking one counts at once;
// a row letting go of one counts when its statement commits in autocommit.
// What an explicit transaction lets go of stays until the server ends (a
// statement rolled back inside the transaction cannot be told from one that
// stands, and freeing a value a row still names would lose it).
//
// Thread-safe.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace TestServer {

struct LobBankState;

class LobValue {
 public:
  LobValue(std::string bytes, bool character);
  const std::string& bytes() const { return m_bytes; }
  bool character() const { return m_character; }
  // Characters (bytes of a BLOB).
  std::uint64_t units() const { return m_units; }
  // The byte offset of character `unit` (0-based; units() gives the end).
  std::size_t offsetOf(std::uint64_t unit) const;
  // The character at byte `offset`, a character start.
  std::uint64_t unitAt(std::size_t offset) const;

 private:
  static constexpr std::uint64_t kStep = 1024;
  std::string m_bytes;
  bool m_character;
  std::uint64_t m_units = 0;
  std::vector<std::size_t> m_marks;  // byte offset of character k * kStep
};

class LobBank {
 public:
  static constexpr std::size_t kReferenceSize = 16;
  using Reference = std::array<unsigned char, kReferenceSize>;

  LobBank();
  LobBank(const LobBank&) = delete;
  LobBank& operator=(const LobBank&) = delete;

  // Keeps `value` and writes the reference a row stores for it. Until a
  // row takes it, it goes with drop().
  void put(std::shared_ptr<const LobValue> value, Reference& reference);
  // Lets go of a value put whose statement stored no row.
  void drop(const Reference& reference);
  // The value `data` refers to; null when it is no reference of this bank.
  std::shared_ptr<const LobValue> find(const void* data, std::size_t size) const;
  // Counts the references on the rows `db` writes, for as long as it is
  // open. Call once per connection, before its first statement. Takes the
  // connection's preupdate, commit, rollback and trace hooks: nothing else
  // may set them.
  bool watch(sqlite3* db);
  // Values held.
  std::size_t size() const;

 private:
  // Shared with the watches, which may outlive the bank.
  std::shared_ptr<LobBankState> m_state;
};

}  // namespace TestServer
