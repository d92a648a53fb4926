// Result sets: the reply to a query with its metadata and first chunk,
// the chunks of later fetches (forward-only cursors step SQLite with one
// row of look-ahead; scroll-insensitive ones hold all rows), and closing.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExpressionTypes.hpp"
#include "SqlErrors.hpp"
#include "SqlSession.hpp"
#include "SqlSessionShared.hpp"
#include "Text.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

using impl::autocommitOf;
using impl::idBytes;
using impl::idOf;
using impl::refusedValue;
using impl::rowSlotGroupTooLarge;
using impl::segmentOf;

namespace impl {

// The most bytes a row-slot record's variable group may hold: its entries
// give the group's ends in 14 bits.
constexpr std::size_t kRowSlotGroupLimit = 0x4000;

bool rowSlotGroupTooLarge(const P::ResultSetPart& part, const std::vector<ColumnType>& types) {
  const unsigned char* p = part.getReadData();
  const unsigned char* end = p + part.getLength();
  for (int r = 0; r < part.getArgumentCount(); ++r) {
    std::size_t group = 0;
    for (const ColumnType& t : types) {
      std::size_t fixed = 0;
      switch (t.code) {
        case P::TypeCode_SMALLINT:
        case P::TypeCode_INT:
          if (p >= end) return false;
          fixed = *p++ == 0 ? 0 : t.code == P::TypeCode_SMALLINT ? 2 : 4;
          break;
        case P::TypeCode_DECIMAL:
          fixed = 16;
          break;
        case P::TypeCode_REAL:
          fixed = 4;
          break;
        case P::TypeCode_DOUBLE:
        case P::TypeCode_LONGDATE:
          fixed = 8;
          break;
        default: {
          // The variable types of the row-slot writer; no other is of its layout.
          const P::DataTypeCodeFacts* facts = P::findTypeCodeFacts(t.code);
          if (facts == nullptr || facts->slot != P::SlotForm::kVariable) return false;
          if (p >= end) return false;
          const unsigned char first = *p++;
          if (first == 255) continue;  // NULL
          std::size_t n = first;
          if (first == 246 || first == 247) {
            const std::size_t width = first == 246 ? 2 : 4;
            if (static_cast<std::size_t>(end - p) < width) return false;
            n = 0;
            for (std::size_t i = 0; i < width; ++i) n |= static_cast<std::size_t>(p[i]) << (8 * i);
            p += width;
          } else if (first > 245) {
            return false;
          }
          if (static_cast<std::size_t>(end - p) < n) return false;
          p += n;
          if (n != 1) group += n;
          if (group >= kRowSlotGroupLimit) return true;
          continue;
        }
      }
      if (static_cast<std::size_t>(end - p) < fixed) return false;
      p += fixed;
    }
  }
  return false;
}

}  // namespace impl

SqlSession::Cursor::~Cursor() { sqlite3_finalize(statement); }

std::size_t SqlSession::Cursor::firstRowBytes(std::int64_t start) const {
  if (!scrollable) return hasNext ? next.size() : 0;
  const std::int64_t at = start == -1 ? following : start;
  return at >= 0 && at < static_cast<std::int64_t>(rows.size()) ? rows[static_cast<std::size_t>(at)].size() : 0;
}

namespace {

// The refusal of a chunk whose first row does not fit the reply; nothing of
// the cursor was used up, so the chunk can be built again in a larger one.
const char kRowTooLarge[] = "row does not fit the packet";

// A fetch of a result set the session does not hold (never opened, closed,
// or taken with a cancelled transaction).
const int kNoResultSetCode = 2;
const char kNoResultSet[] = "result set is not open";

// The most bytes a reply may have: the client refuses a larger one.
constexpr std::size_t kLargestReplyBytes = 0x7FFFFFDFu + 32u;

// Rewrites a chunk's classic rows into the cursor's layout. A row-slot
// record cannot hold a variable group beyond its 14-bit offsets: such a
// chunk stays classic, which the client reads by its part's kind, chunk by
// chunk. Any other failure is the server's own fault and goes out as an
// error. False, with `error`, when the rows cannot be laid out.
bool layOut(P::ResultSetPart& part, RowLayout layout, const std::vector<ColumnType>& types, const ImageOptions& image,
            bool malformed, std::string& error) {
  // Read from the classic rows, before the rewrite replaces them.
  const bool stayClassic = layout == RowLayout::RowSlot && rowSlotGroupTooLarge(part, types);
  if (stayClassic) return true;
  if (rewriteRows(part, layout, types, image, malformed)) return true;
  error = part.getPartKind() == P::PartKind_ResultSet ? "rows cannot be laid out" : "rows do not fit the packet";
  return false;
}

// The room and rows of a reply that carries a chunk: the packet size and
// the fetch size at first. A chunk whose first row does not fit is built
// once more, that row alone in a reply grown to hold it, as a request grows
// for a row that does not fit an empty one: whatever the server stores can
// be fetched, and rows that fit keep to the packet size.
struct ReplySize {
  std::size_t capacity;
  int rows;
  bool grown = false;
  // True when the chunk is to be built again; `rowBytes` is the classic
  // encoding of the row it begins with.
  bool grow(const std::string& error, std::size_t rowBytes, RowLayout layout, std::size_t columns) {
    if (grown || error != kRowTooLarge || rowBytes == 0) return false;
    const std::size_t need = capacity + layoutBytesBound(layout, rowBytes, 1, columns) + 64;
    if (need > kLargestReplyBytes) return false;
    capacity = need;
    rows = 1;
    grown = true;
    return true;
  }
};

// The writer of a reply of `size`: a grown reply gets memory of its own,
// which finish() hands over and which is given back once sent, so that the
// shared buffer keeps to the packet size and the reply is not copied.
ReplyWriter& replyWriterFor(std::optional<ReplyWriter>& writer, const ReplySize& size, std::uint64_t sessionId,
                            int packetCount, Bytes& shared) {
  if (size.grown) {
    writer.emplace(sessionId, packetCount, size.capacity);
  } else {
    writer.emplace(sessionId, packetCount, shared, size.capacity);
  }
  return *writer;
}

int fetchSizeOf(const Bytes& request, int fallback) {
  P::Part part = segmentOf(request).FindPart(P::PartKind_FetchSize);
  if (!part.isValid() || part.getLength() < 4) return fallback;
  const int size = part.getInt4(0);
  return size > 0 ? size : fallback;
}

bool requestIsScrollable(const Bytes& request) {
  return segmentOf(request).isScrollInsensitive();
}

// The position of a fetch-options part (key 1, BIGINT); 0 without one.
std::int64_t fetchPositionOf(const Bytes& request) {
  P::Part part = segmentOf(request).FindPart(P::PartKind_FetchOptions);
  if (!part.isValid() || part.getLength() < 10 || part.getInt1(0) != 1 || part.getInt1(1) != 4) return 0;
  return part.getInt8(2);
}

std::string textOrEmpty(const char* text) { return text == nullptr ? std::string() : utf8ToCesu8(text); }

// A column of a table is mandatory when the table declares it NOT NULL or
// part of its primary key; an expression may always be NULL.
P::ParameterOptionEnum nullabilityOf(sqlite3_stmt* statement, int column) {
  const char* database = sqlite3_column_database_name(statement, column);
  const char* table = sqlite3_column_table_name(statement, column);
  const char* origin = sqlite3_column_origin_name(statement, column);
  if (table == nullptr || origin == nullptr) return P::ParameterOption_Optional;
  int notNull = 0, primaryKey = 0;
  if (sqlite3_table_column_metadata(sqlite3_db_handle(statement), database, table, origin, nullptr, nullptr, &notNull,
                                    &primaryKey, nullptr) != SQLITE_OK)
    return P::ParameterOption_Optional;
  return notNull != 0 || primaryKey != 0 ? P::ParameterOption_Mandatory : P::ParameterOption_Optional;
}

}  // namespace

std::string SqlSession::tooLongColumnName(sqlite3_stmt* statement) {
  constexpr std::size_t kLongest = 255;
  const int columns = sqlite3_column_count(statement);
  for (int i = 0; i < columns; ++i) {
    for (const char* name : {sqlite3_column_name(statement, i), sqlite3_column_origin_name(statement, i),
                             sqlite3_column_table_name(statement, i)}) {
      const std::size_t length = name != nullptr ? std::strlen(name) : 0;
      if (length > kLongest)
        return "sql syntax error: identifier too long: " + std::to_string(length) + " bytes, at most " +
               std::to_string(kLongest) + " (column " + std::to_string(i + 1) + ")";
    }
  }
  return std::string();
}

void SqlSession::addResultMetadata(P::ReplySegment& segment, sqlite3_stmt* statement,
                                   const std::vector<ColumnType>& types) {
  const int columns = static_cast<int>(types.size());
  const std::vector<std::uint16_t> offsets = fieldOffsetsOf(chooseLayout(m_settings.layouts, types), types);
  P::ResultSetMetaDataPart metadata = segment.addResultSetMetaDataPart(columns);
  for (int i = 0; i < columns; ++i) {
    const ColumnType& t = types[static_cast<std::size_t>(i)];
    const std::string table = textOrEmpty(sqlite3_column_table_name(statement, i));
    const std::string schema = table.empty() ? std::string() : m_settings.schema;
    const std::string origin = textOrEmpty(sqlite3_column_origin_name(statement, i));
    const std::string display = textOrEmpty(sqlite3_column_name(statement, i));
    metadata.addOutputColumnMetaData(nullabilityOf(statement, i), static_cast<P::DataTypeCodeEnum>(t.code),
                                     t.fraction, t.length, table.data(), static_cast<int>(table.size()),
                                     schema.data(), static_cast<int>(schema.size()), origin.data(),
                                     static_cast<int>(origin.size()), display.data(),
                                     static_cast<int>(display.size()), offsets[static_cast<std::size_t>(i)]);
  }
  segment.ClosePart(metadata);
}

bool SqlSession::encodeRow(Cursor& cursor, RowOut& out, std::string& error) {
  if (cursor.caches.size() != cursor.types.size()) cursor.caches.resize(cursor.types.size());
  for (std::size_t i = 0; i < cursor.types.size(); ++i) {
    if (isLobCode(cursor.types[i].code)) {
      m_lobs.encode(cursor.types[i].code, sqlite3_column_value(cursor.statement, static_cast<int>(i)), cursor.id,
                    out, m_hooks.cutLobDescriptor);
    } else if (!encodeValue(cursor.types[i], sqlite3_column_value(cursor.statement, static_cast<int>(i)),
                     m_settings.booleanNull, out, error, &cursor.caches[i]))
      return false;
    if (out.full()) return true;
  }
  return true;
}

bool SqlSession::drainCursor(Cursor& cursor, std::size_t& budget) {
  std::size_t held = 0;
  for (const Bytes& row : cursor.ahead) held += row.size();
  for (;;) {
    if (held > budget) {
      // The statement stays where it stopped: what was read goes out first.
      budget = 0;
      m_mostReadAhead = std::max(m_mostReadAhead, held);
      return false;
    }
    const int rc = sqlite3_step(cursor.statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      cursor.aheadError = sqlite3_errmsg(m_db);
      break;
    }
    if (m_hooks.rowErrorAt > 0 && ++cursor.stepped == m_hooks.rowErrorAt) {
      cursor.aheadError = "row error at row " + std::to_string(cursor.stepped);
      break;
    }
    Bytes row;
    RowOut out(row);
    if (!encodeRow(cursor, out, cursor.aheadError)) break;
    held += row.size();
    cursor.ahead.push_back(std::move(row));
  }
  cursor.drained = true;
  budget -= std::min(budget, held);
  m_mostReadAhead = std::max(m_mostReadAhead, held);
  // Its code repeats the last step's, whose error waits in aheadError.
  (void)sqlite3_reset(cursor.statement);
  return true;
}

void SqlSession::drainOpenCursors() {
  if (sqlite3_txn_state(m_db, nullptr) == SQLITE_TXN_WRITE) return;
  for (auto& entry : m_cursors) {
    Cursor& cursor = *entry.second;
    if (cursor.drained || cursor.scrollable || !cursor.hasNext || sqlite3_stmt_busy(cursor.statement) == 0) continue;
    std::size_t unbounded = SIZE_MAX;
    (void)drainCursor(cursor, unbounded);  // without a bound it reads all
  }
}

bool SqlSession::keepCursorsApart(std::size_t budget) {
  // Every cursor reads ahead before any lets its statement go, so that one
  // past the budget leaves them all able to go on.
  for (auto& entry : m_cursors) {
    Cursor& cursor = *entry.second;
    // A scrollable cursor holds its rows already; a statement that is not
    // busy has none left.
    if (!cursor.drained && !cursor.scrollable && cursor.hasNext && sqlite3_stmt_busy(cursor.statement) != 0 &&
        !drainCursor(cursor, budget))
      return false;
  }
  for (auto& entry : m_cursors) {
    Cursor& cursor = *entry.second;
    cursor.drained = !cursor.scrollable;
    sqlite3_finalize(cursor.statement);
    cursor.statement = nullptr;
  }
  return true;
}

bool SqlSession::advance(Cursor& cursor, std::string& error, P::ResultSetPart* part, bool* inPart) {
  if (inPart != nullptr) *inPart = false;
  cursor.next.clear();
  // Rows read ahead go first, also those of a cursor whose reading stopped
  // at a bound and whose statement goes on after them.
  if (!cursor.ahead.empty()) {
    cursor.hasNext = true;
    cursor.next = std::move(cursor.ahead.front());
    cursor.ahead.pop_front();
    return true;
  }
  if (cursor.drained) {
    cursor.hasNext = false;
    error = cursor.aheadError;
    return error.empty();
  }
  const int rc = sqlite3_step(cursor.statement);
  if (rc == SQLITE_DONE) {
    cursor.hasNext = false;
    return true;
  }
  if (rc != SQLITE_ROW) {
    cursor.hasNext = false;
    error = sqlite3_errmsg(m_db);
    return false;
  }
  cursor.hasNext = true;
  if (m_hooks.rowErrorAt > 0 && ++cursor.stepped == m_hooks.rowErrorAt) {
    error = "row error at row " + std::to_string(cursor.stepped);
    return false;
  }
  if (part != nullptr) {
    // Straight into the part when the row leaves the 64 bytes the chunk
    // keeps free; a row that does not is taken back (the reply buffer stays
    // zeroed past the reply) and waits in the look-ahead instead.
    const unsigned remaining = part->getRemainingBytes();
    unsigned char* at = part->getWriteData();
    RowOut direct(at, remaining > 64 ? remaining - 64 : 0);
    const bool encoded = encodeRow(cursor, direct, error);
    if (encoded && !direct.full()) {
      part->ExtendLength(static_cast<unsigned>(direct.written()));
      *inPart = true;
      return true;
    }
    std::memset(at, 0, direct.written());
    if (!encoded) return false;
  }
  RowOut out(cursor.next);
  return encodeRow(cursor, out, error);
}

void SqlSession::addScrollChunk(P::ResultSetPart& part, Cursor& cursor, std::int64_t start, int rows) {
  const std::int64_t total = static_cast<std::int64_t>(cursor.rows.size());
  int count = 0;
  if (start >= 0 && start < total) {
    cursor.current = start;
    for (std::int64_t r = start; r < total && count < rows; ++r) {
      const Bytes& row = cursor.rows[static_cast<std::size_t>(r)];
      if (count > 0 && row.size() + 64 > part.getRemainingBytes()) break;
      if (count > 0 && !fitsLayout(part, cursor, row.size(), count + 1)) break;
      if (part.AddData(row.data(), static_cast<unsigned>(row.size())) != P::PI_OK) break;
      ++count;
    }
    cursor.following = start + count;
  } else {
    // Before the first or past the last row; a FetchNext goes on from there.
    cursor.following = start < 0 ? 0 : total;
  }
  part.SetNumberOfRows(count);
  if (count == 0) part.SetRowNotFound();
  if (cursor.following >= total) part.SetAllRowsFetched();
}

bool SqlSession::fitsLayout(const P::ResultSetPart& part, const Cursor& cursor, std::size_t next, int rows) const {
  const std::size_t capacity = part.getLength() + part.getRemainingBytes();
  return layoutBytesBound(cursor.layout, part.getLength() + next, static_cast<std::size_t>(rows), cursor.types.size()) +
             64 <=
         capacity;
}

bool SqlSession::addChunk(ReplyWriter& writer, std::uint64_t id, int rows, std::string& error, std::int64_t start) {
  auto it = m_cursors.find(id);
  if (it == m_cursors.end()) {
    error = kNoResultSet;
    return false;
  }
  P::ReplySegment& segment = writer.segment();
  P::ResultSetPart part = segment.addResultSetPart();
  Cursor& cursor = *it->second;
  if (cursor.scrollable) {
    const std::size_t first = cursor.firstRowBytes(start);
    if (first > 0 && rows > 0 && !fitsLayout(part, cursor, first, 1)) {
      error = kRowTooLarge;
      return false;
    }
    addScrollChunk(part, cursor, start == -1 ? cursor.following : start, rows);
    if (!layOut(part, cursor.layout, cursor.types, m_settings.layouts.image, m_hooks.malformedImage, error))
      return false;
    segment.ClosePart(part);
    return true;
  }
  const bool image = cursor.layout != RowLayout::Classic;
  int count = 0;
  while (count < rows && cursor.hasNext) {
    // A chunk holds at least one row; after that the packet size caps it.
    if (count > 0 && cursor.next.size() + 64 > part.getRemainingBytes()) break;
    if (count > 0 && !fitsLayout(part, cursor, cursor.next.size(), count + 1)) break;
    // Checked before the row is taken, so that the caller can try again.
    if (!fitsLayout(part, cursor, cursor.next.size(), 1) ||
        part.AddData(cursor.next.data(), static_cast<unsigned>(cursor.next.size())) != P::PI_OK) {
      error = kRowTooLarge;
      return false;
    }
    ++count;
    // The rows after it go straight into the part while they fit; the first
    // that does not, or the one after the chunk's last, is the look-ahead.
    bool inPart = true;
    while (inPart) {
      // Rows of an image layout wait in the look-ahead: each is checked
      // against what the rewritten chunk may need.
      if (!advance(cursor, error, count < rows && !image ? &part : nullptr, &inPart)) return false;
      if (inPart) ++count;
    }
  }
  part.SetNumberOfRows(count);
  if (count == 0) part.SetRowNotFound();
  if (!layOut(part, cursor.layout, cursor.types, m_settings.layouts.image, m_hooks.malformedImage, error))
    return false;
  if (!cursor.hasNext) {
    part.SetAllRowsFetched();
    // The LOBs of its rows are read on the open cursor, until CloseResultSet.
    const bool lobs = std::any_of(cursor.types.begin(), cursor.types.end(),
                                  [](const ColumnType& t) { return isLobCode(t.code); });
    if (!lobs) {
      part.SetResultSetClosed();
      m_cursors.erase(it);
    }
  }
  segment.ClosePart(part);
  return true;
}

std::vector<ColumnType> SqlSession::columnTypesOf(sqlite3_stmt* statement, bool onRow) const {
  std::vector<ColumnType> types;
  const int count = sqlite3_column_count(statement);
  // Expressions have the type their text gives them where it does, so that
  // neither parameters nor the rows found change it.
  TypedSelect typed;
  for (int i = 0; i < count; ++i) {
    if (sqlite3_column_decltype(statement, i) != nullptr) continue;
    typed = typeSelect(m_db, sqlite3_sql(statement));
    break;
  }
  if (typed.declared.size() != static_cast<std::size_t>(count)) typed.declared.clear();
  for (int i = 0; i < count; ++i) {
    const char* declared = sqlite3_column_decltype(statement, i);
    if (declared == nullptr && !typed.declared.empty() && !typed.declared[static_cast<std::size_t>(i)].empty())
      declared = typed.declared[static_cast<std::size_t>(i)].c_str();
    types.push_back(declared != nullptr ? columnTypeOf(declared, m_settings.dataFormatLevel)
                    : onRow             ? expressionTypeOf(sqlite3_column_type(statement, i))
                                        : expressionTypeOf(SQLITE_NULL));
    if (m_hooks.booleanOwnCode && types.back().truthValue) types.back().code = 28;
  }
  return types;
}

bool SqlSession::addOutputParameters(P::ReplySegment& segment, const Bytes& outputs) {
  if (outputs.empty()) return true;
  P::OutputParametersPart part = segment.addOutputParametersPart();
  unsigned room = 0;
  unsigned char* at = part.GetBufferPointer(room);
  if (at == nullptr || room < outputs.size()) return false;
  std::memcpy(at, outputs.data(), outputs.size());
  part.SetBytesWritten(static_cast<unsigned>(outputs.size()), 0);
  part.setArgumentCount(1);
  segment.ClosePart(part);
  return true;
}

namespace {

// Whether `statement` has other columns than `announced` (another count, or
// a declared column of another type at data format `level`): its tables
// changed since the prepare.
bool columnsChanged(sqlite3_stmt* statement, const std::vector<ColumnType>& announced, int level) {
  if (static_cast<std::size_t>(sqlite3_column_count(statement)) != announced.size()) return true;
  for (std::size_t i = 0; i < announced.size(); ++i) {
    const char* declared = sqlite3_column_decltype(statement, static_cast<int>(i));
    if (declared == nullptr) continue;  // an expression keeps its announced type
    const ColumnType now = columnTypeOf(declared, level);
    if (now.code != announced[i].code || now.length != announced[i].length || now.fraction != announced[i].fraction)
      return true;
  }
  return false;
}

}  // namespace

Bytes SqlSession::query(sqlite3_stmt* statement, int code, const Bytes& request, std::uint64_t sessionId,
                        std::vector<ColumnType>* types, const Bytes* outputs) {
  const int packetCount = requestPacketCount(request);
  const std::string tooLong = tooLongColumnName(statement);
  if (!tooLong.empty()) {
    sqlite3_finalize(statement);
    return errorReply(sessionId, packetCount, 257, "42000", tooLong);
  }
  std::unique_ptr<Cursor> cursor(new Cursor);
  cursor->statement = statement;
  // Its LOB values belong to it: the id goes with the first row.
  const std::uint64_t id = m_nextResultSetId++;
  cursor->id = id;
  // The first row decides the types of expressions, so it is stepped first.
  const int first = sqlite3_step(statement);
  if (first != SQLITE_ROW && first != SQLITE_DONE) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  // A prepared query keeps the types its Prepare reply announced, unless
  // its tables changed since: then it answers with the columns it has now,
  // as the prepare would (expressions typed by their first value). Only the
  // step sees a change another session made, and prepares the statement
  // again.
  if (types != nullptr && columnsChanged(statement, *types, m_settings.dataFormatLevel))
    *types = columnTypesOf(statement, first == SQLITE_ROW);
  cursor->types = types != nullptr ? *types : columnTypesOf(statement, first == SQLITE_ROW);
  cursor->layout = chooseLayout(m_settings.layouts, cursor->types);
  std::string error;
  cursor->hasNext = first == SQLITE_ROW;
  if (cursor->hasNext && m_hooks.rowErrorAt == 1)
    return refusedValue(sessionId, packetCount, "row error at row 1");
  if (cursor->hasNext) {
    RowOut out(cursor->next);
    if (!encodeRow(*cursor, out, error)) return refusedValue(sessionId, packetCount, error);
  }
  if (requestIsScrollable(request)) {
    cursor->scrollable = true;
    while (cursor->hasNext) {
      cursor->rows.push_back(cursor->next);
      if (!advance(*cursor, error)) return refusedValue(sessionId, packetCount, error);
    }
  }
  const Cursor& kept = *cursor;
  m_cursors[id] = std::move(cursor);
  ReplySize size{m_settings.packetSize, fetchSizeOf(request, m_settings.defaultFetchSize)};
  for (;;) {
    std::optional<ReplyWriter> held;
    ReplyWriter& writer = replyWriterFor(held, size, sessionId, packetCount, m_replyBuffer);
    P::ReplySegment& segment = writer.segment();
    segment.SetFunctionCode(static_cast<P::FunctionCodeEnum>(code));
    addErrorEntries(segment, {});
    addResultMetadata(segment, statement, kept.types);
    unsigned char idData[8];
    idBytes(id, idData);
    segment.AddResultSetIDPart(idData);
    if (!addChunk(writer, id, size.rows, error)) {
      if (size.grow(error, kept.firstRowBytes(-1), kept.layout, kept.types.size())) continue;
      m_cursors.erase(id);
      return refusedValue(sessionId, packetCount, error);
    }
    if (outputs != nullptr) {
      if (!addOutputParameters(segment, *outputs)) {
        m_cursors.erase(id);
        return errorReply(sessionId, packetCount, 2, "HY000", "output values do not fit");
      }
      // A call is a write: its transaction is committed or flagged.
      if (!finishWrite(segment, autocommitOf(request), true))
        return failure(request, sessionId, sqlite3_extended_errcode(m_db));
    }
    addStatementContext(segment);
    return writer.finish();
  }
}

Bytes SqlSession::fetch(int messageType, const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  std::uint64_t id;
  if (!idOf(request, P::PartKind_ResultSetID, id)) return errorReply(sessionId, packetCount, 2, "HY000", "no result set id");
  auto it = m_cursors.find(id);
  // A result the server does not hold has no rows to give: none is no
  // answer, which a client would take for the end of its rows.
  if (it == m_cursors.end()) return errorReply(sessionId, packetCount, kNoResultSetCode, "HY000", kNoResultSet);
  std::int64_t start = -1;
  if (messageType != P::MessageType_FetchNext) {
    if (it == m_cursors.end() || !it->second->scrollable)
      return errorReply(sessionId, packetCount, 2, "HY000", "result set is not scrollable");
    const Cursor& cursor = *it->second;
    const std::int64_t position = fetchPositionOf(request);
    const std::int64_t total = static_cast<std::int64_t>(cursor.rows.size());
    if (messageType == P::MessageType_FetchFirst) {
      start = 0;
    } else if (messageType == P::MessageType_FetchAbsolute) {
      // Row n counts from 1; -n from the end. Row 0 lies before the first.
      start = position > 0 ? position - 1 : position < 0 ? total + position : -1;
      if (start < 0) start = -2;
    } else {
      start = cursor.current + position;
      if (start < 0) start = -2;
    }
  }
  if (m_hooks.fetchError) return errorReply(sessionId, packetCount, 2, "HY000", "fetch failed in the test server");
  if (m_hooks.fetchWithoutResult) {
    ReplyWriter empty(sessionId, packetCount, 256);
    empty.segment().SetFunctionCode(P::FunctionCode_Fetch);
    return empty.finish();
  }
  // A fetch after the last row delivered answers with no rows.
  ReplySize size{m_settings.packetSize, fetchSizeOf(request, m_settings.defaultFetchSize)};
  for (;;) {
    std::optional<ReplyWriter> held;
    ReplyWriter& writer = replyWriterFor(held, size, sessionId, packetCount, m_replyBuffer);
    writer.segment().SetFunctionCode(P::FunctionCode_Fetch);
    addErrorEntries(writer.segment(), {});
    std::string error;
    if (!addChunk(writer, id, size.rows, error, start)) {
      const auto failed = m_cursors.find(id);
      if (failed != m_cursors.end() &&
          size.grow(error, failed->second->firstRowBytes(start), failed->second->layout, failed->second->types.size()))
        continue;
      m_cursors.erase(id);
      return refusedValue(sessionId, packetCount, error);
    }
    return writer.finish();
  }
}

Bytes SqlSession::closeResultSet(const Bytes& request, std::uint64_t sessionId) {
  std::uint64_t id;
  // Unknown ids answer success, as the cursor may have closed itself.
  if (idOf(request, P::PartKind_ResultSetID, id)) {
    m_cursors.erase(id);
    m_lobs.release(id);
    closeItabCursor(id);
  }
  ReplyWriter writer(sessionId, requestPacketCount(request), 256);
  writer.segment().SetFunctionCode(P::FunctionCode_CloseCursor);
  addErrorEntries(writer.segment(), {});
  return writer.finish();
}

}  // namespace TestServer
