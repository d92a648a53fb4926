#pragma once
// TROBIX::StatementCursorHost: the cursor host of the result sets a
// statement creates. Connection state and settings come from the
// statement's connection; fetch and close requests are built here and go
// through the statement's round trip on the cursor's session, so they take
// the same road (and the same locks) as the statement's own requests.
//
// The statement and its connection must outlive the host. One thread at a
// time.

#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/resultset/CursorHost.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchInfo.hpp"

namespace TROBIX {

class RequestPacket;
class Statement;
class StatementResultSet;
struct ResultSetHandover;

class StatementCursorHost : public CursorHost {
 public:
  explicit StatementCursorHost(Statement& statement);

  Runtime& getRuntime() const override;
  bool isOpen() const override;
  bool checkResultValidity(HoldabilityType holdability, std::int64_t transactioncount) const override;
  bool isValidForConnection(ClientConnectionID cstamp) const override;
  std::uint64_t getPacketSize() const override;
  int getDataFormatVersion() const override;
  bool isServerBigEndian() const override;
  bool getSpatialSupport() const override;
  bool getChopBlanks() const override;
  bool getChopBlanksInput() const override;
  bool getSpaceOption() const override;
  bool getKuvoTimeFormat() const override;
  bool getDisableKuvoTime() const override;
  char getDecimalSeparator() const override;
  int getClientSqlMode() const override;
  bool getReportDecfloatScale() const override;
  bool getMapDataTypes() const override;
  CursorStart getCursorStart() const override;
  TROBIX_Retcode executeFetch(const FetchRequest& request, Communication::Protocol::ReplyPacket& reply,
                              Error& error) override;
  Connection* getLOBConnection() const override { return &connection(); }
  TROBIX_Retcode closeCursor(const ResultSetID& id, Error& error) override;
  const EncodedString* getCursorName() const override;

  // The result's fetches count into the statement's profile counters.
  FetchCounters counters;

 private:
  Connection& connection() const;

  Statement& m_statement;
  ReplyPacket m_reply;  // the last reply, kept until the next request
};

// Writes the fetch request segment of `request` for `session` into
// `packet` (which has its buffer); false after recording error 49.
bool buildFetchRequest(Statement& statement, RequestPacket& packet, const FetchRequest& request,
                       ClientConnectionID session, Error& error);

// The fetching result set of `handover` for `statement`, allocated from the
// statement's allocator (destroy it through its virtual destructor and that
// allocator). Takes the handover's translators and copies its rows. Raises
// viz::bad_alloc, having freed what it took over. Reopens the statement's
// kept result set when it has one.
StatementResultSet* createFetchingResultSet(Statement& statement, const ResultSetHandover& handover);

}  // namespace TROBIX
