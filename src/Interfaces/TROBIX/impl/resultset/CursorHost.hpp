#pragma once
// TROBIX::CursorHost: what a result set and its fetch information need of
// the connection they belong to: its state, the settings its conversions
// read, and the two requests a cursor sends (a fetch and a close). The
// connection's adapter implements it over the real round trip; tests use a
// scripted fake. All calls run on the caller's thread; the host serialises
// its own round trips.
//
// A fetch request is one segment of the fetch command with these parts:
//   kind 13  result-set id   the 8 id bytes
//   kind 45  fetch size      one 4-byte LE integer: the low 32 bits of the size
//   kind 44  fetch options   only for a position: key 1, type 4 (BIGINT), 8-byte LE
// addFetchParts writes them into a segment the host opened.

#include <cstdint>

#include "Interfaces/TROBIX/impl/connection/Holdability.hpp"
#include "Interfaces/TROBIX/impl/topology/SessionIDs.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"

namespace Communication {
namespace Protocol {
class ReplyPacket;
class RequestSegment;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class Connection;
class EncodedString;
class Error;
class Runtime;

struct FetchRequest {
  Communication::Protocol::MessageTypeEnum command;
  ResultSetID id;
  std::int64_t size;
  std::int64_t offset;  // 0: no position is sent
};

// Writes the parts of `request` into `segment`; PI result of the first
// part that failed, or PI_OK.
int addFetchParts(Communication::Protocol::RequestSegment& segment, const FetchRequest& request);

class CursorHost {
 public:
  virtual ~CursorHost() = default;

  // The same runtime for the host's life (a result set asks once).
  virtual Runtime& getRuntime() const = 0;
  // The connection has an open session. Another thread's reconnect, which
  // closes every session before it connects anew, is waited for: the rows
  // at hand stay readable across it.
  virtual bool isOpen() const = 0;
  // Whether a result created at `transactioncount` survives the current
  // transaction state.
  virtual bool checkResultValidity(HoldabilityType holdability, std::int64_t transactioncount) const = 0;
  // Whether session `cstamp` still belongs to the connection.
  virtual bool isValidForConnection(ClientConnectionID cstamp) const = 0;
  // The packet size of the connection's first session (1 MiB without one).
  virtual std::uint64_t getPacketSize() const = 0;

  // Connection settings the conversions read.
  virtual int getDataFormatVersion() const = 0;
  virtual bool getSpatialSupport() const = 0;
  virtual bool getChopBlanks() const = 0;
  virtual bool getChopBlanksInput() const = 0;
  virtual bool getSpaceOption() const = 0;
  virtual bool getKuvoTimeFormat() const = 0;
  virtual bool getDisableKuvoTime() const = 0;
  virtual char getDecimalSeparator() const = 0;
  virtual int getClientSqlMode() const = 0;
  virtual bool getReportDecfloatScale() const = 0;
  virtual bool getMapDataTypes() const = 0;
  // The server writes big-endian numbers (columnar images carry them so).
  virtual bool isServerBigEndian() const { return false; }

  // What the start of a cursor reads of the connection, read together:
  // every execute of a query starts one, and a host finds its connection
  // once for all of them instead of once for each.
  struct CursorStart {
    std::uint64_t packetsize;  // getPacketSize
    int dataformat;            // getDataFormatVersion
    bool decfloatscale;        // getReportDecfloatScale
    bool mapdatatypes;         // getMapDataTypes
  };
  virtual CursorStart getCursorStart() const = 0;

  // One fetch round trip on the session of `request.id`. On return `reply`
  // views the reply (valid until the next call on the host); errors of the
  // exchange and of the server are recorded in `error`.
  virtual TROBIX_Retcode executeFetch(const FetchRequest& request, Communication::Protocol::ReplyPacket& reply,
                                      Error& error) = 0;
  // The cursor name of the statement the result belongs to, for the trace;
  // null for none.
  virtual const EncodedString* getCursorName() const { return nullptr; }

  // The connection that reads, searches and keeps alive the LOBs of the
  // result's rows; null when the host has none (LOB values then give
  // handles and pieces of what the rows carry only).
  virtual Connection* getLOBConnection() const { return nullptr; }

  // Closes the server cursor `id`; a failure is recorded in `error`.
  virtual TROBIX_Retcode closeCursor(const ResultSetID& id, Error& error) = 0;
};

}  // namespace TROBIX
