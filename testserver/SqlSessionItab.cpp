// The internal-table requests of a session: ExecuteItab runs a prepared
// INSERT or UPDATE with the first chunk of a table, or a query whose first
// chunk it answers; InsertNextItab applies the next chunk; FetchNextItab
// answers the next chunk of a query. Chunks travel compressed in the
// messages, or lie in the client's System V segment, which the server uses
// only when its owner is this user, nobody else may use it and the area
// lies inside it, checked again for every request; the segment stays
// attached while the insert or the query lasts, and a refused request or
// the end of either detaches it.
#include <sqlite3.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>

#include "ItabLines.hpp"
#include "SqlSession.hpp"
#include "api/Communication/Protocol/KuvoParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

// The code of the refusals this file words itself; errors reported by SQLite go through failure()
// with their extended code instead.
const int kItabError = 2;
// Room a reply keeps beside its chunk.
const std::size_t kReplyOverhead = 1024;

// Lays the packet classes over the request's own bytes, so the request must outlive the segment
// returned and the parts found in it. The const_cast is there because RequestPacket takes a
// mutable pointer.
P::RequestSegment firstSegment(const Bytes& request) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  return packet.getFirstSegment();
}

// False when the part is absent, shorter than 8 bytes or without data, and id then keeps its
// value. The bytes are copied out because part data need not be aligned for a 64-bit read.
bool idPart(const Bytes& request, P::PartKindEnum kind, std::uint64_t& id) {
  const P::Part part = firstSegment(request).FindPart(kind);
  if (!part.isValid() || part.getLength() < 8 || part.getReadData() == nullptr) return false;
  std::memcpy(&id, part.getReadData(), 8);
  return true;
}

// The caller's segment, attached while one insert or query uses it. Every
// request checks the segment again (owner, access, the area inside it)
// before the mapping serves it, and a refused request detaches it. Attached
// anew for every chunk, the area's pages would fault in again each time,
// which costs more than the chunk's copy.
class ItabAttachment {
 public:
  ItabAttachment() = default;
  ~ItabAttachment() { detach(); }
  // Two copies would both detach the same mapping, so copying is ruled out.
  ItabAttachment(const ItabAttachment&) = delete;
  ItabAttachment& operator=(const ItabAttachment&) = delete;

  // The start of `area` in the segment; null with `error` set when a check
  // fails or the segment cannot be attached.
  unsigned char* use(const ItabArea& area, std::string& error) {
    shmid_ds ds;
    if (shmctl(area.shmId, IPC_STAT, &ds) != 0) {
      error = "shared memory segment not found";
    } else if (ds.shm_perm.uid != geteuid()) {
      // Only the owner's bits may be set: mode 0600 passes, while 0640 leaves 040 under the mask
      // and is refused.
      error = "shared memory segment of another user";
    } else if ((ds.shm_perm.mode & 077) != 0) {
      // The offset is compared first because the subtraction is unsigned and would wrap for an
      // offset beyond the end. In a segment of 4096 bytes, offset 4000 with size 96 passes and
      // with size 97 is refused.
      error = "shared memory segment open to group or others";
    } else if (area.offset > ds.shm_segsz || area.size > ds.shm_segsz - area.offset) {
      error = "area beyond the shared memory segment";
    } else {
      // The whole segment is mapped, so a request naming the same segment with another offset
      // needs no new attachment. Another segment replaces the old one: an object holds one mapping
      // at most.
      if (m_base != nullptr && m_shmId == area.shmId) return m_base + area.offset;
      detach();
      void* base = shmat(area.shmId, nullptr, 0);
      // shmat reports failure with the pointer value -1, not with null.
      if (base != reinterpret_cast<void*>(-1)) {
        m_base = static_cast<unsigned char*>(base);
        m_shmId = area.shmId;
        return m_base + area.offset;
      }
      error = "shared memory segment not attached";
    }
    // Reached by each failed check, so a mapping made for an earlier request does not outlast a
    // refusal.
    detach();
    return nullptr;
  }

 private:
  // Also called when nothing is attached; resetting both fields makes the next use() attach anew.
  void detach() {
    if (m_base != nullptr) shmdt(m_base);
    m_base = nullptr;
    m_shmId = -1;
  }

  std::int32_t m_shmId = -1;
  unsigned char* m_base = nullptr;
};

// The most bytes a chunk can take in the area and on the socket.
std::uint64_t chunkBound(const ItabChunk& chunk, std::uint64_t prefix) {
  const std::uint64_t t = chunk.table.size(), b = chunk.boxes.size(), s = chunk.strings.size();
  // An upper bound, reckoned before the image is built: each of the three areas adds its size, an
  // allowance growing with it and a fixed rest. With prefix 64, an empty chunk gives 101 and one
  // with 2032 table bytes gives 2135. The caller compares it with the room before it keeps a line.
  return prefix + t + t / 1016 + 2 + 8 + b + b / 1016 + 2 + 8 + s + s / 508 + 1 + 8 + 8;
}

}  // namespace

// The state of one table insert between requests, kept under its statement or call id. The
// attachment sits behind a shared pointer because it cannot be copied, while this struct is
// assigned as a whole; such an assignment brings a fresh attachment and lets the old one go.
struct SqlSession::ItabInsert {
  ItabTable table;
  ItabArea area;
  // True when a Bdx part described the table: the area named there then serves all chunks.
  // Otherwise each InsertNextItab request names its area again.
  bool blockRoad = true;
  std::uint64_t pending = 0;  // lines of incomplete chunks
  std::shared_ptr<ItabAttachment> attached = std::make_shared<ItabAttachment>();
};

// A query whose rows go out chunk by chunk. It owns its statement, so dropping the last reference
// finalizes the statement and detaches the segment; that has to happen before the connection
// closes.
struct SqlSession::ItabCursor {
  sqlite3_stmt* statement = nullptr;
  ItabTable table;
  ItabArea area;
  bool blockRoad = true;
  // The statement stands on a row that no chunk has carried yet.
  bool hasRow = false;
  bool firstChunk = true;
  // Lines per chunk as the client asked; zero or less means the session's default.
  int fetchSize = 0;
  ItabAttachment attached;
  ~ItabCursor() { sqlite3_finalize(statement); }
};

// Inserts are found by statement or call id, cursors by result set id. The box bytes belong to
// neither: itabApply collects them, and the first chunk of a query sends them back.
struct SqlSession::ItabState {
  std::map<std::uint64_t, ItabInsert> inserts;
  std::map<std::uint64_t, std::shared_ptr<ItabCursor>> cursors;
  Bytes boxes;  // the box segments of every chunk written, in order
};

// Creates the state on first use. Requests that need an earlier execution test m_itab themselves,
// so an unknown id is refused without creating it.
SqlSession::ItabState& SqlSession::itabState() {
  if (!m_itab) m_itab = std::make_shared<ItabState>();
  return *m_itab;
}

void SqlSession::closeItabCursor(std::uint64_t id) {
  if (m_itab) m_itab->cursors.erase(id);
}

// Reads the table description from either kind of part, then parts ways by function code: an
// INSERT or UPDATE applies the chunk at once, a query decodes its parameters and answers its first
// chunk, or waits for LOB data.
Bytes SqlSession::itabExecute(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  std::uint64_t id = 0;
  ItabStatement prepared;
  if (!idPart(request, P::PartKind_StatementID, id) || !itabStatementOf(id, prepared))
    return errorReply(sessionId, packetCount, kItabError, "HY000", "invalid statement id");
  const P::RequestSegment segment = firstSegment(request);
  ItabTable table;
  ItabArea area;
  std::string error;
  const P::Part bdx = segment.FindPart(P::PartKind_Bdx_Request_Metadata);
  const bool blockRoad = bdx.isValid();
  bool described = false;
  if (blockRoad) {
    described = readBdxRequestMetadata(bdx, table, area, error);
  } else {
    const P::Part shm = segment.FindPart(P::PartKind_Itab_SHM);
    const P::Part metadata = segment.FindPart(P::PartKind_Itab_Metadata);
    if (shm.isValid() && metadata.isValid())
      described = readShmPart(shm, area, error) && readTableDescription(metadata, table, error);
    else
      error = "no table description";
  }
  if (!described || !checkFields(table, error)) return errorReply(sessionId, packetCount, kItabError, "HY000", error);

  if (prepared.code == P::FunctionCode_Insert || prepared.code == P::FunctionCode_Update) {
    ItabInsert& insert = itabState().inserts[id];
    // Executing the same statement again starts over: the description is replaced and lines still
    // pending from an unfinished chunk are forgotten.
    insert = ItabInsert{table, area, blockRoad, 0};
    return itabApply(prepared, insert, request, sessionId);
  }
  if (prepared.code != P::FunctionCode_Select && prepared.code != P::FunctionCode_SelectForUpdate)
    return errorReply(sessionId, packetCount, kItabError, "HY000", "not an internal-table statement");

  auto cursor = std::make_shared<ItabCursor>();
  cursor->table = table;
  cursor->area = area;
  cursor->blockRoad = blockRoad;
  const P::Part fetchSize = segment.FindPart(P::PartKind_FetchSize);
  cursor->fetchSize = fetchSize.isValid() && fetchSize.getLength() >= 4 ? fetchSize.getInt4(0) : 0;
  // The statement goes straight into the cursor, so each early return below finalizes it.
  if (sqlite3_prepare_v2(m_db, prepared.sql->c_str(), static_cast<int>(prepared.sql->size()), &cursor->statement,
                         nullptr) != SQLITE_OK)
    return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  const P::Part values = segment.FindPart(P::PartKind_Parameters);
  std::vector<ParamValue> bound;
  bool unfinishedLob = false;
  std::vector<ParamValue> row;
  if (!prepared.parameters->empty()) {
    if (!values.isValid() || values.getReadData() == nullptr)
      return errorReply(sessionId, packetCount, kItabError, "HY000", "parameters missing");
    const unsigned char* p = values.getReadData();
    if (!decodeRow(p, p + values.getLength(), prepared.parameters->size(), row, error))
      return errorReply(sessionId, packetCount, kItabError, "22018", error);
    bound.resize(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].kind == ParamValue::Lob) {
        // Its data stands after the row, where the field points.
        if (row[i].integer < 0 || row[i].ticks < 0 || row[i].integer + row[i].ticks > values.getLength())
          return errorReply(sessionId, packetCount, kItabError, "22018", "LOB data outside the part");
        // Here integer is the position counted from the start of the part and ticks the length.
        // The bytes are copied into the row before convertTo reads them.
        row[i].bytes.assign(reinterpret_cast<const char*>(values.getReadData() + row[i].integer),
                            static_cast<std::size_t>(row[i].ticks));
        // One value without this bit is enough to hold the whole query back.
        unfinishedLob = unfinishedLob || (row[i].lobOptions & 4) == 0;
      }
      if (!convertTo((*prepared.parameters)[i], row[i], bound[i], error))
        return errorReply(sessionId, packetCount, kItabError, "22003", error);
    }
  }
  // The query runs once its LOB values are whole: with the last WriteLOB
  // request, whose reply carries the first chunk.
  if (unfinishedLob) {
    // No statement is handed over, since the query's own one stays in the cursor. The cursor must
    // be hung on the entry right away, while that entry is still the last of m_lobWrites.
    Bytes reply = startLobWrite(nullptr, P::FunctionCode_Select, std::move(bound), row, *prepared.parameters,
                                firstSegment(request).isAutoCommit(), request, sessionId);
    m_lobWrites.back()->itabQuery = std::move(cursor);
    return reply;
  }
  return itabQuery(std::move(cursor), bound, request, sessionId);
}

// Binds the values, takes the first step and registers the cursor under a new result set id. If
// the step fails, the cursor was never registered and goes with its last reference. An empty
// result still gets an id and a reply, marked as the last chunk.
Bytes SqlSession::itabQuery(std::shared_ptr<ItabCursor> cursor, const std::vector<ParamValue>& values,
                            const Bytes& request, std::uint64_t sessionId) {
  for (std::size_t i = 0; i < values.size(); ++i) bindValue(cursor->statement, static_cast<int>(i) + 1, values[i]);
  const int rc = sqlite3_step(cursor->statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  cursor->hasRow = rc == SQLITE_ROW;
  const std::uint64_t resultSetId = m_nextResultSetId++;
  // The reference stays good after the move below, because only the pointer moves and the map then
  // owns the cursor.
  ItabCursor& kept = *cursor;
  itabState().cursors[resultSetId] = std::move(cursor);
  return itabChunkReply(kept, resultSetId, request, sessionId);
}

Bytes SqlSession::itabInsertNext(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  std::uint64_t id = 0;
  ItabStatement prepared;
  // m_itab is tested last and the lookup depends on it: without state there is no map to search,
  // and the iterator is compared only when known is true.
  const bool known = idPart(request, P::PartKind_StatementID, id) && itabStatementOf(id, prepared) && m_itab;
  const auto insert = known ? m_itab->inserts.find(id) : decltype(m_itab->inserts.end()){};
  if (!known || insert == m_itab->inserts.end())
    return errorReply(sessionId, packetCount, kItabError, "HY000", "no internal-table execution of the statement");
  if (!insert->second.blockRoad) {
    std::string error;
    const P::Part shm = firstSegment(request).FindPart(P::PartKind_Itab_SHM);
    if (!shm.isValid() || !readShmPart(shm, insert->second.area, error))
      return errorReply(sessionId, packetCount, kItabError, "HY000", error.empty() ? "no shared memory part" : error);
  }
  return itabApply(prepared, insert->second, request, sessionId);
}

// Reads one chunk from the segment or the message and runs the statement once per line. Lines
// whose box or string data is unfinished are only counted, and run when the completing chunk
// brings them again.
Bytes SqlSession::itabApply(const ItabStatement& prepared, ItabInsert& insert, const Bytes& request,
                            std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  ItabChunk chunk;
  std::string error;
  bool read = false;
  if (insert.area.shared) {
    if (unsigned char* area = insert.attached->use(insert.area, error))
      read = readAreaChunk(area, insert.area.size, chunk, error);
  } else {
    const P::ChunkPartItab part(firstSegment(request).FindPart(P::PartKind_Itab_ResultChunk));
    unsigned long length = 0;
    const unsigned char* data = part.isValid() ? part.getChunkData(length) : nullptr;
    if (data == nullptr) error = "no chunk";
    else read = readSocketChunk(data, length, chunk, error);
  }
  if (!read) return errorReply(sessionId, packetCount, kItabError, "HY000", error);

  const bool autocommit = firstSegment(request).isAutoCommit();
  // Four bytes for each count that may be reported. With 3 pending lines and 3 in this chunk that
  // is 1024 + 24 = 1048 bytes.
  ReplyWriter writer(sessionId, packetCount, 1024 + 4 * (insert.pending + chunk.rows));
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(static_cast<P::FunctionCodeEnum>(prepared.code));
  // Done before the completeness test, so the box bytes of an unfinished chunk are kept too.
  itabState().boxes.insert(itabState().boxes.end(), chunk.boxes.begin(), chunk.boxes.end());
  if (!chunk.boxComplete || !chunk.stringComplete) {
    // The completing chunk carries these lines again.
    insert.pending += chunk.rows;
    // With no entries of its own, the call still lets the hook's warning into the reply.
    addErrorEntries(segment, {});
    return writer.finish();
  }
  const std::uint64_t counts = insert.pending != 0 ? insert.pending : chunk.rows;
  insert.pending = 0;
  // The lines of a chunk are one unit: under autocommit they commit
  // together (finishWrite), and a failing line takes them all back.
  const bool own = sqlite3_get_autocommit(m_db) != 0;
  if (!begin()) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  // The reply is built before this body runs, so it describes the failure itself and not the
  // outcome of the ROLLBACK. A transaction that was open before the chunk is left to the client.
  const auto undo = [&](Bytes reply) {
    // SQLite ends the transaction by itself after some errors; the last test avoids a ROLLBACK
    // with nothing to roll back.
    if (autocommit && own && sqlite3_get_autocommit(m_db) == 0) {
      sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
      transactionEnded();
    }
    return reply;
  };
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(m_db, prepared.sql->c_str(), static_cast<int>(prepared.sql->size()), &statement, nullptr) !=
      SQLITE_OK)
    return undo(failure(request, sessionId, sqlite3_extended_errcode(m_db)));
  std::vector<int> affected;
  std::vector<std::pair<int, ParamValue>> values;
  for (std::uint32_t line = 0; line < chunk.rows; ++line) {
    bool ok = lineValues(insert.table, chunk, line, values, error);
    sqlite3_reset(statement);
    // A reset keeps the bindings, so without this a parameter that gets no value in this line
    // would repeat the previous line's.
    sqlite3_clear_bindings(statement);
    for (const auto& v : values) {
      if (!ok) break;
      // Parameter numbers count from 1; a value whose number the statement does not have is left
      // out.
      if (v.first < 1 || static_cast<std::size_t>(v.first) > prepared.parameters->size()) continue;
      ParamValue converted;
      ok = convertTo((*prepared.parameters)[static_cast<std::size_t>(v.first) - 1], v.second, converted, error);
      if (ok) bindValue(statement, v.first, converted);
    }
    if (!ok) {
      sqlite3_finalize(statement);
      return undo(errorReply(sessionId, packetCount, kItabError, "22003", error + " (line " + std::to_string(line + 1) + ")"));
    }
    if (sqlite3_step(statement) != SQLITE_DONE) {
      // Read before sqlite3_finalize, which works on the same connection and may change its error
      // code.
      const int extended = sqlite3_extended_errcode(m_db);
      sqlite3_finalize(statement);
      return undo(failure(request, sessionId, extended));
    }
    affected.push_back(sqlite3_changes(m_db));
  }
  sqlite3_finalize(statement);
  P::RowsAffectedPart part = segment.addRowsAffectedPart();
  // One count per line announced, 1 where no statement ran for it. After two unfinished chunks of
  // 3 lines and a completing one of 3, counts is 6: three real counts, then three times 1.
  for (std::uint64_t i = 0; i < counts; ++i) part.AddInt4(i < affected.size() ? affected[i] : 1);
  part.setArgumentCount(static_cast<int>(counts));
  segment.ClosePart(part);
  if (!finishWrite(segment, autocommit)) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  return writer.finish();
}

// A given table starts a new insert under the call's id; null goes on with the description stored
// by the first chunk. The statement record only points at sql and types, which need to last just
// for this call.
Bytes SqlSession::itabParameterChunk(const std::string& sql, const std::vector<ColumnType>& types, std::uint64_t id,
                                     const ItabTable* table, const Bytes& request, std::uint64_t sessionId) {
  ItabInsert& insert = itabState().inserts[id];
  if (table != nullptr) insert = ItabInsert{*table, ItabArea{}, true, 0};
  return itabApply(ItabStatement{&sql, P::FunctionCode_DBProcedureCall, &types}, insert, request, sessionId);
}

Bytes SqlSession::itabFetchNext(const Bytes& request, std::uint64_t sessionId) {
  std::uint64_t id = 0;
  // The count comes before the index below, which would otherwise add a null cursor for an unknown
  // id.
  if (!m_itab || !idPart(request, P::PartKind_ResultSetID, id) || m_itab->cursors.count(id) == 0)
    return errorReply(sessionId, requestPacketCount(request), kItabError, "HY000", "invalid result set id");
  return itabChunkReply(*m_itab->cursors[id], id, request, sessionId);
}

// Fills a chunk until the line limit, the room or the rows run out, then writes it to the segment
// or the reply. With a fetch size of 10, 25 short rows go out as 10, 10 and 5, and the third chunk
// is marked last.
Bytes SqlSession::itabChunkReply(ItabCursor& cursor, std::uint64_t id, const Bytes& request,
                                 std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  const std::uint64_t prefix = cursor.blockRoad ? 64 : 72;
  const int limit = cursor.fetchSize > 0 ? cursor.fetchSize : m_settings.defaultFetchSize;
  const std::uint64_t room = cursor.area.shared ? cursor.area.size : std::min<std::uint64_t>(cursor.area.size, m_settings.packetSize - kReplyOverhead);
  ItabChunk chunk;
  std::string error;
  if (cursor.firstChunk) {
    // Box bytes are not split over chunks: all collected so far must fit into the first one.
    chunk.boxes = itabState().boxes;
    cursor.firstChunk = false;
    if (!chunk.boxes.empty() && chunkBound(chunk, prefix) > room)
      return errorReply(sessionId, packetCount, kItabError, "HY000", "box data larger than the area");
  }
  while (static_cast<int>(chunk.rows) < limit && cursor.hasRow) {
    const std::size_t table = chunk.table.size(), strings = chunk.strings.size();
    if (!appendLine(cursor.table, cursor.statement, chunk, error))
      return errorReply(sessionId, packetCount, kItabError, "22003", error);
    // The line is measured after it was appended and taken back if too large. The statement has
    // not been stepped, so it still stands on that row and the next request appends it again. A
    // line that does not fit even alone is refused, as no later chunk could carry it.
    if (chunkBound(chunk, prefix) > room) {
      // The line goes into the next chunk.
      chunk.table.resize(table);
      chunk.strings.resize(strings);
      --chunk.rows;
      if (chunk.rows == 0) return errorReply(sessionId, packetCount, kItabError, "HY000", "line larger than the area");
      break;
    }
    // Stepping right after a line is kept shows whether another follows. A result of exactly 32
    // rows with a limit of 32 is thus marked last at once, without an empty chunk after it.
    const int rc = sqlite3_step(cursor.statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
    cursor.hasRow = rc == SQLITE_ROW;
  }
  const bool last = !cursor.hasRow;

  const Bytes image = cursor.area.shared ? chunkImage(chunk, prefix, last) : compressedChunk(chunk, prefix, last);
  ReplyWriter writer(sessionId, packetCount, image.size() + kReplyOverhead);
  P::ReplySegment& segment = writer.segment();
  segment.SetFunctionCode(P::FunctionCode_Select);
  unsigned char idBytes[8];
  std::memcpy(idBytes, &id, 8);
  segment.AddResultSetIDPart(idBytes);
  if (cursor.area.shared) {
    // Checked again before each write, since the client may have removed or changed the segment
    // between two requests.
    unsigned char* area = cursor.attached.use(cursor.area, error);
    if (area == nullptr) return errorReply(sessionId, packetCount, kItabError, "HY000", error);
    std::memcpy(area, image.data(), image.size());
  } else {
    P::Part part = segment.AddPart(P::PartKind_Itab_ResultChunk);
    // The image's length goes first, as 8 bytes in the machine's byte order.
    const std::uint64_t length = image.size();
    part.AddData(&length, 8);
    part.AddData(image.data(), static_cast<unsigned>(image.size()));
    part.setArgumentCount(1);
    segment.ClosePart(part);
  }
  if (cursor.blockRoad) {
    P::Part metadata = segment.AddPart(P::PartKind_Bdx_Reply_Metadata);
    // Only the final byte varies: 1 with the last chunk, else 0.
    const unsigned char bytes[13] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(last ? 1 : 0)};
    metadata.AddData(bytes, sizeof bytes);
    metadata.setArgumentCount(1);
    segment.ClosePart(metadata);
  }
  addErrorEntries(segment, {});
  Bytes reply = writer.finish();
  // Comes after the reply is finished, because erasing the entry can destroy the cursor this
  // reference names.
  if (last) closeItabCursor(id);
  return reply;
}

}  // namespace TestServer
