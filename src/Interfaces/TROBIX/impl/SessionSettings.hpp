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
// Plain fields, no lock of its own: the connection writes them from the
// application's calls, from connect and reconnect, and from the replies of
// its round trips, and statements read them without a lock, as they read
// the connection's other plain flags.
//
// The schema keeps where it came from in its encoding: a name the
// properties give is SQL text in ASCII, a name a reply reported is the
// schema's exact name in CESU-8.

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

  void setAutoCommit(bool autocommit) { m_autocommit = autocommit; }
  void setSQLMode(TROBIX_SQLMode sqlmode) { m_sqlmode = sqlmode; }
  // CURRENTSCHEMA, else CS, as given; without either there is none.
  void readCurrentSchema(const ConnectProperties& properties);
  // The schema a reply named; one that is not CESU-8 reads as empty.
  void takeReportedSchema(const unsigned char* name, unsigned length);
  // Takes the DDL commit mode when the flags carry it; true then.
  bool takeTransactionFlags(Communication::Protocol::TransactionFlagPart& flags);
  // The DDL commit mode for a reply's reader to update in place, as it
  // decides the transaction's outcome by it.
  bool& ddlAutoCommitToUpdate() { return m_ddlautocommit; }

  // Whether the current schema may go to the server as it stands: none
  // given, a reported name without a terminator, or one identifier of the
  // caller's (see Connection::checkCurrentSchema); under 128 bytes.
  bool isCurrentSchemaSendable() const;
  // Appends the schema to "SET SCHEMA ": a reported name quoted with its
  // quotes doubled, the caller's text unchanged. Raises viz::bad_alloc.
  void appendCurrentSchema(viz::string& sql) const;

  bool getAutoCommit() const { return m_autocommit; }
  bool getDDLAutoCommit() const { return m_ddlautocommit; }
  TROBIX_SQLMode getSQLMode() const { return m_sqlmode; }
  const EncodedString& getCurrentSchema() const { return m_currentschema; }

 private:
  bool m_autocommit = false;
  bool m_ddlautocommit = true;
  TROBIX_SQLMode m_sqlmode = TROBIX_INTERNAL;
  EncodedString m_currentschema;
};

}  // namespace TROBIX
