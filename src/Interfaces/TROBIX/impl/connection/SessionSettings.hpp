#pragma once
// TROBIX::SessionSettings: what the sessions of a connection run with that
// the client keeps for them: autocommit, the client's SQL mode, the current
// schema and the DDL commit mode the server last reported.
//
// The sessions hold none of it across a reconnect (autocommit rides with
// each request, the schema is set again on a new session), so the client's
// copy is the one that counts; keeping it apart from the connection lets a
// reconnect carry it over and the schema check be read on its own.
//
// The connection writes them from the application's calls, from connect and
// reconnect, and from the replies of its round trips, and statements of any
// thread read them without the connection's locks. Autocommit, the DDL
// commit mode and the SQL mode are atomics read and written relaxed: each
// is a decision of its own that publishes no other memory. The schema is
// several fields (bytes, length, encoding) that must agree: it is read and
// written whole under a lock of its own, innermost, held only for a copy.
//
// The schema keeps where it came from in its encoding: a name the
// properties give is SQL text in ASCII, a name a reply reported is the
// schema's exact name in CESU-8.

#include <atomic>
#include <cstddef>
#include <mutex>

#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"
#include "viz/base/string.hpp"

namespace Communication {
namespace Protocol {
class TransactionFlagPart;
}  // namespace Protocol
}  // namespace Communication

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class ConnectProperties;

// Whether `text`, a current schema the caller gave as SQL text, may go into
// "SET SCHEMA " unchanged: one plain identifier (letters, digits, '_', '$',
// '#', bytes from 0x80, no leading digit) or one whole double-quoted
// identifier with its inner quotes doubled, shorter than 128 bytes. Anything
// else could end the statement or start another one.
bool isSendableSchemaText(const char* text, std::size_t length);

class SessionSettings {
 public:
  // The settings of an unconnected connection, the schema from `allocator`.
  explicit SessionSettings(viz::allocator& allocator);
  SessionSettings(const SessionSettings&) = delete;
  SessionSettings& operator=(const SessionSettings&) = delete;

  // Autocommit off, DDL autocommit on, the internal SQL mode; the schema
  // stays (it goes with the connect details only).
  void reset();
  // DDL autocommit on, as a new session starts.
  void resetDDLAutoCommit();
  void clearCurrentSchema();

  void setAutoCommit(bool autocommit) { m_autocommit.store(autocommit, kRelaxed); }
  void setSQLMode(TROBIX_SQLMode sqlmode) { m_sqlmode.store(sqlmode, kRelaxed); }
  void setDDLAutoCommit(bool ddlautocommit) { m_ddlautocommit.store(ddlautocommit, kRelaxed); }
  // CURRENTSCHEMA, else CS, as given; without either there is none.
  void readCurrentSchema(const ConnectProperties& properties);
  // The schema a reply named; one that is not CESU-8 reads as empty.
  void takeReportedSchema(const unsigned char* name, unsigned length);
  // Takes the DDL commit mode when the flags carry it; true then.
  bool takeTransactionFlags(Communication::Protocol::TransactionFlagPart& flags);

  // Whether the current schema may go to the server as it stands: none
  // given, a reported name without a terminator (of any length), or the
  // caller's text that isSendableSchemaText accepts.
  bool isCurrentSchemaSendable() const;
  // The same for `schema`, a copy of a current schema taken before.
  static bool isSendable(const EncodedString& schema);
  // Appends the schema to "SET SCHEMA ": a reported name quoted with its
  // quotes doubled, the caller's text unchanged. Raises viz::bad_alloc.
  void appendCurrentSchema(viz::string& sql) const;

  bool getAutoCommit() const { return m_autocommit.load(kRelaxed); }
  bool getDDLAutoCommit() const { return m_ddlautocommit.load(kRelaxed); }
  TROBIX_SQLMode getSQLMode() const { return m_sqlmode.load(kRelaxed); }
  bool isCurrentSchemaEmpty() const;
  // A copy of the current schema into `allocator`, taken whole. Raises
  // viz::bad_alloc.
  EncodedString getCurrentSchema(viz::allocator& allocator) const;

 private:
  static constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

  std::atomic<bool> m_autocommit{false};
  std::atomic<bool> m_ddlautocommit{true};
  std::atomic<TROBIX_SQLMode> m_sqlmode{TROBIX_INTERNAL};
  // Guards m_currentschema; no other lock is taken under it.
  mutable std::mutex m_schemalock;
  EncodedString m_currentschema;

  static_assert(std::atomic<TROBIX_SQLMode>::is_always_lock_free, "SQL mode read with a lock");
};

}  // namespace TROBIX
