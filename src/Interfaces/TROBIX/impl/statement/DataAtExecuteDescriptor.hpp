#pragma once
// TROBIX::DataAtExecuteDescriptor: the state of a prepared statement's
// data-at-execute sequence: the request it builds while the application
// hands over values piece by piece, the list of parameters still to be
// served for the current row, the errors an array's requests gathered on
// the way, and whether the row being served was refused.
//
// The list holds 1-based parameter positions: first the plain values in the
// order they were added, then the LOB values in theirs, so the application
// is always asked for every plain value before the first LOB.
//
// Owned by its statement; one thread at a time. The segment and part views
// point into requestpacket's buffer and are valid while it holds it.

#include <cstdint>

#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "viz/base/vector.hpp"

namespace TROBIX {

class Connection;
class ConnectionItem;
class WriteLOB;

class DataAtExecuteDescriptor {
 public:
  enum Status {
    EXECUTE = 0,   // the pieces go into the execute request
    WRITELOB = 1,  // the execute is sent; LOB pieces go into WriteLOB requests
  };

  // The packet and the lists take `item`'s allocator, which must outlive
  // the descriptor. Raises viz::bad_alloc.
  explicit DataAtExecuteDescriptor(const RuntimeItem& item);
  DataAtExecuteDescriptor(const DataAtExecuteDescriptor&) = delete;
  DataAtExecuteDescriptor& operator=(const DataAtExecuteDescriptor&) = delete;

  // Raise viz::bad_alloc when the list cannot grow.
  void addParameter(unsigned index);
  void addLOBParameter(unsigned index);
  // Moves to the next entry. `requested` 0 takes the next one; a position
  // must name the next one (error 53 for one that is no entry, 54 for one
  // already served, 55 for one further on). TROBIX_NO_DATA_FOUND after the
  // last entry; TROBIX_NOT_OK with the error in `error`.
  TROBIX_Retcode next(int requested, Error& error, ConnectionItem& item);
  // Forgets the request and the list (its capacity stays); status EXECUTE.
  // The errors gathered and a refused row stay: an array's next row starts.
  void clear();
  void clear(TROBIX_Length inputcursor, TROBIX_Length firstrecord);
  // Ends the sequence: clear(), no errors gathered, no row refused.
  void end();

  // Hands the buffer of `from`, with what it holds, to `to` (whose own
  // buffer is freed); views into it stay valid. Both share an allocator.
  static void movePacket(RequestPacket& from, RequestPacket& to);
  // The request waits here, with its views and the session it goes to,
  // while the application hands over a value; `request` is left empty.
  void park(RequestPacket& request, const Communication::Protocol::RequestSegment& segment,
            const Communication::Protocol::ParametersPart& part, ClientConnectionID session);
  // The request that waited goes on being built outside: the buffer moves
  // into `request`, the views and session are copied out and stay here too
  // (valid again only once the request is parked back).
  void unpark(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
              Communication::Protocol::ParametersPart& part, ClientConnectionID& session);
  // The request leaves for good (to be sent): the buffer moves into
  // `request` and the views are moved out, blank here; the session stays,
  // for what the sequence sends after it.
  void takeRequest(RequestPacket& request, Communication::Protocol::RequestSegment& segment,
                   Communication::Protocol::ParametersPart& part);
  // Opens the execute segment of the sequence's request, to go to
  // `session`, in requestpacket (which holds a buffer). False when the
  // packet has no room for it.
  bool openExecuteSegment(Connection& connection, ClientConnectionID session, bool autocommit,
                          bool scrollInsensitive);
  // Opens a WriteLOB request to the sequence's session, with its part, in
  // requestpacket (which holds a buffer). False when either does not fit.
  bool openWriteLOBRequest(Connection& connection);
  // The request went or was given up: its buffer goes back to
  // `connection`'s cache and the views with it.
  void returnRequest(Connection& connection);
  // The session the sequence's requests go to.
  ClientConnectionID session() const { return clientconnectionid; }

  // The array row whose request went before its LOB data was complete was
  // refused: its LOB is dropped, and the pieces still handed over for the
  // row are taken and go nowhere until the row's last value is served.
  void refuseRow();
  // A piece for a refused row: counted as handed over, and true. False
  // for a row that was not refused.
  bool dropPieceOfRefusedRow();
  bool isRowRefused() const { return m_rowrefused; }

  // A piece of plain parameter `position` begins: recorded as the last
  // piece's parameter, and true when it continues the value the piece
  // before began, that is, that piece was of the same parameter and nothing
  // was written behind it since; a piece tried again after the request was
  // cut or grown is still the same piece.
  bool beginPiece(int position);
  // The piece just written into datapart ends there.
  void endPiece();
  // The open row, which began `movedby` bytes into datapart, moved to the
  // start of the new request datapart now views, as its first record.
  void rowMovedToNewRequest(unsigned movedby);
  // The refused row's last value was served: later rows are taken again
  // and the refused row's counts are no longer awaited.
  void endRefusedRow();

  bool empty() const { return m_parameters.empty(); }
  int index() const { return m_parameters[static_cast<std::size_t>(m_index)]; }
  int nextindex() const { return m_parameters[static_cast<std::size_t>(m_index + 1)]; }
  bool isLast() const { return static_cast<std::size_t>(m_index + 1) == m_parameters.size(); }
  bool isLastIntegral() const { return static_cast<unsigned>(m_index + 1) == m_numintegrals; }
  bool isFirstLOB() const { return static_cast<unsigned>(m_index) == m_numintegrals; }
  unsigned getNumberOfIntegrals() const { return m_numintegrals; }

  RequestPacket requestpacket;
  // Built on in place; replaced only together with the buffer they view
  // (by the methods above, or when the packet grows).
  Communication::Protocol::RequestSegment requestsegment;
  Communication::Protocol::ParametersPart datapart;
  Communication::Protocol::WriteLOBRequestPart writelobpart;
  bool nullordefault = false;
  bool integralfinished = false;
  WriteLOB* lastwritelob = nullptr;  // borrowed from the statement's list
  bool putdatasuccess = false;
  TROBIX_Length currentreadoffset = 0;
  TROBIX_Length inputcursor = 0;
  TROBIX_Length firstrecord = 0;
  // Where row inputcursor starts in datapart (an array's row, its LOB data
  // behind it included once the row is complete).
  unsigned rowstart = 0;
  Status status = EXECUTE;
  bool needrowstatus = false;
  // The errors of the requests an array sent during the sequence, reported
  // together when it ends.
  Error collected;

 private:
  // Clears the state of the entry that becomes current.
  void resetCurrent();

  ClientConnectionID clientconnectionid = 0;
  viz::vector<int> m_parameters;
  unsigned m_numintegrals = 0;
  int m_index = -1;  // the current entry of m_parameters; -1 before the first
  bool m_rowrefused = false;
  // The plain parameter the last piece was of, and where in datapart that
  // piece ended.
  int m_pieceparameter = 0;
  TROBIX_Length m_pieceend = 0;
};

}  // namespace TROBIX
