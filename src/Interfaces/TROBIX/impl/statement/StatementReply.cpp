// The reply walk of a statement and the result sets it yields.

#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"

#include <cstring>
#include <new>
#include <optional>

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementCursorHost.hpp"
#include "Interfaces/TROBIX/impl/statement/ReplyShapes.hpp"
#include "Interfaces/TROBIX/impl/statement/RowsAffectedCounts.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;
using impl::traced;

namespace {

// Frees the further collections of a walk that ends before they are handed
// over to result sets.
class CollectionList {
 public:
  explicit CollectionList(viz::allocator& allocator) : m_items(allocator) {}
  CollectionList(const CollectionList&) = delete;
  CollectionList& operator=(const CollectionList&) = delete;
  ~CollectionList() {
    for (std::size_t i = m_next; i < m_items.size(); ++i) free(m_items[i]);
  }
  static void free(Conversion::TranslatorCollection* collection) {
    if (collection == nullptr) return;
    viz::allocator& allocator = collection->getAllocator();
    collection->~TranslatorCollection();
    allocator.deallocate(collection);
  }
  // Reserve first, so that a collection is never made without a place.
  void reserveOne() { m_items.reserve(m_items.size() + 1); }
  void push(Conversion::TranslatorCollection* collection) { m_items.push_back(collection); }
  std::size_t size() const { return m_items.size(); }
  // Hands the next one over: the list no longer frees it.
  Conversion::TranslatorCollection* take() { return m_items[m_next++]; }

 private:
  viz::vector<Conversion::TranslatorCollection*> m_items;
  std::size_t m_next = 0;
};

// The statement-context option types and the bytes each value takes after
// the key and type bytes; 0 for a type whose length follows (2 bytes).
int fixedValueBytes(std::uint8_t type) {
  const P::DataTypeCodeFacts& facts = P::typeCodeFacts(type);
  if (facts.option == P::OptionForm::kFixed) return facts.optionSize;
  return facts.option == P::OptionForm::kPrefixed ? 0 : -1;
}

// A direct execute repeated with the same result shape would make the same
// translators again; the statement's last result set, closed and kept for
// reuse, still has them and no reader reaches them any more. They serve
// when its metadata bytes and the item's settings are the ones they were
// made from; null otherwise. They stay the spare's until the new result set
// is handed them, so a reply that fails later leaves the old result's
// metadata as it was.
Conversion::TranslatorCollection* spareColumnsFor(StatementResultSet* spareresultset,
                                                  const P::ResultSetMetaDataPart& part,
                                                  const Conversion::TranslatorSettings& settings) {
  if (spareresultset == nullptr) return nullptr;
  Conversion::TranslatorCollection* spare = spareresultset->spareTranslators();
  if (spare == nullptr || !impl::columnsMadeFrom(*spare, part, settings)) return nullptr;
  return spare;
}

// The names of column `i`; false when one does not lie within the part.
bool columnNamesOf(const P::ResultSetMetaDataPart& part, int i, Conversion::ColumnNames& names) {
  return part.getTableName(i, names.table.data, names.table.length) != P::PI_NOT_OK &&
         part.getSchemaName(i, names.schema.data, names.schema.length) != P::PI_NOT_OK &&
         part.getColumnName(i, names.column.data, names.column.length) != P::PI_NOT_OK &&
         part.getColumnDisplayName(i, names.label.data, names.label.length) != P::PI_NOT_OK;
}

// The ids, parts and metadata of a reply's result sets after the first;
// made when a second one is met, which most replies never have, and in one
// piece, so that a reply without one pays for a single empty optional.
struct FurtherResults {
  explicit FurtherResults(viz::allocator& allocator) : ids(allocator), parts(allocator), columns(allocator) {}
  viz::vector<ResultSetID> ids;
  viz::vector<P::RawPart*> parts;
  CollectionList columns;
};

}  // namespace

// Out of line: the reset before every execute mostly keeps its one result
// set as the spare, and the frame of a destruction would cost it each time.
[[gnu::noinline]] void Statement::destroyResultSet(viz::allocator& allocator, StatementResultSet* resultSet) {
  // The block starts at the most derived object, which need not be where
  // its StatementResultSet part lies.
  void* block = dynamic_cast<void*>(resultSet);
  resultSet->~StatementResultSet();
  allocator.deallocate(block);
}

Conversion::TranslatorCollection* Statement::newCollection() {
  void* memory = getAllocator().allocate(sizeof(Conversion::TranslatorCollection));
  return new (memory) Conversion::TranslatorCollection(getAllocator(), false);
}

void Statement::freeCollection(Conversion::TranslatorCollection* collection) { CollectionList::free(collection); }

TROBIX_Retcode Statement::parseResult(ReplyPacket& replyPacket, Conversion::TranslatorCollection* columns) {
  P::ReplySegment segment = replyPacket.isValid() ? replyPacket.GetFirstSegment() : P::ReplySegment();
  if (!segment.isValid()) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
    return TROBIX_NOT_OK;
  }
  return parseResult(segment, replyPacket.getClientConnectionID(), columns);
}

void Statement::readWarnings(const P::Part& part) {
  P::ErrorPart entries(part);
  // The iterator stops at the first entry that does not lie within the part.
  for (P::ErrorPart::ConstIterator entry = entries.begin(); entry.isValid(); ++entry) {
    char sqlstate[P::ErrorPart::kSQLStateSize + 1] = {};
    std::memcpy(sqlstate, entry.getSQLState(), P::ErrorPart::kSQLStateSize);
    error().addSQLError(entry.getErrorCode(), entry.getErrorLevel(), static_cast<int>(entry.getErrorPosition()),
                        sqlstate, entry.getErrorText(), entry.getErrorTextLength(), TROBIX_StringEncodingType::UTF8);
  }
}

namespace {

// The server processing time option of a statement-context part, 0 when it
// has none. Inline into the reply walk: every reply carries the part, and
// mostly without the option, so the walk over its options ends at once.
[[gnu::always_inline]] inline std::int64_t serverProcessingTimeIn(const P::Part& part) {
  // Read on the raw bytes: every read below is checked against the length
  // before it is made.
  const std::uint8_t* data = part.getReadData();
  const std::int64_t length = part.getLength();
  const int options = part.getArgumentCount();
  std::int64_t position = 0;
  for (int i = 0; i < options && position + 2 <= length; ++i) {
    const std::uint8_t key = data[position];
    const std::uint8_t type = data[position + 1];
    if (key == P::StatementContext_ServerProcessingTime)
      return length - position >= 10 ? P::impl::load<std::int64_t>(data + position + 2) : 0;
    const int fixed = fixedValueBytes(type);
    std::int64_t step;
    if (fixed > 0) {
      step = 2 + fixed;
    } else if (fixed == 0 && length - position >= 4) {
      const std::int16_t textLength = P::impl::load<std::int16_t>(data + position + 2);
      if (textLength < 0) return 0;
      step = 4 + textLength;
    } else {
      return 0;
    }
    // An option that reaches the end of the part leaves nothing behind it.
    if (step >= length - position) return 0;
    position += step;
  }
  return 0;
}

}  // namespace

void Statement::readServerProcessingTime(const P::Part& part) { m_serverProcessingTime = serverProcessingTimeIn(part); }

TROBIX_Retcode Statement::parseResult(const P::ReplySegment& segment, ClientConnectionID cstamp,
                                      Conversion::TranslatorCollection* columns) {
  Connection& connection = *getConnection();
  m_serverProcessingTime = -1;
  m_functioncode = segment.GetFunctionCode();
  addExecuteStatistic();
  // Asked of a reply with a count only: a query's has none.
  const auto oneRow = [this] { return countsOneRow() && !impl::isProcedureCall(m_functioncode); };
  // A COMMIT or ROLLBACK sent as text has ended the transaction already:
  // the round trip told the connection by the reply's function code or
  // transaction flags, so telling it again here would count it twice.
  // The result sets after the first, made when met.
  std::optional<FurtherResults> further;
  try {
    ResultSetID mainID;
    mainID.m_cstamp = cstamp;
    P::ResultSetPart mainPart;
    Conversion::TranslatorCollection* mainColumns = nullptr;
    bool mainOwned = false;  // mainColumns was made here and is not handed over yet
    // The spare result set's translators that mainColumns points to, still
    // the spare's until the handover.
    Conversion::TranslatorCollection* spareColumns = nullptr;
    struct OwnedMain {
      Conversion::TranslatorCollection*& columns;
      bool& owned;
      ~OwnedMain() {
        if (owned) CollectionList::free(columns);
      }
    } mainGuard{mainColumns, mainOwned};
    int resultParts = 0;
    int idParts = 0;
    int metadataParts = 0;
    bool metadataChanged = false;
    bool partitionSeen = false;
    std::int64_t rowsAffected = 0;
    bool countParts = false;
    bool lobWritesOpen = false;
    // Warnings are read after the results, in part order, by a second walk
    // that only a reply with one takes.
    bool warnings = false;

    for (P::Segment::PartHeaders walk(segment); walk.isValid(); walk.next()) {
      // A view of the part is made where a case reads it: the walk itself
      // looks at the kind byte only.
      switch (walk.kind()) {
        case P::PartKind_ResultSet:
        case P::PartKind_ColumnResultSet:
        case P::PartKind_RowSlotImageResultSet: {
          const P::Part part = walk.part();
          // "No row" beside rows contradicts itself: taking either half
          // would lose the rows or invent an end.
          if (P::ResultSetPart(part).isRowNotFound() && part.getArgumentCount() != 0)
            return refuseReply(cstamp, "Protocol error: reply has \"row not found\" beside rows");
          if (resultParts++ == 0) {
            mainPart = P::ResultSetPart(part);
          } else {
            if (!further) further.emplace(getAllocator());
            further->parts.push_back(part.GetRawPart());
          }
          break;
        }
        case P::PartKind_RowsAffected: {
          const P::Part part = walk.part();
          if (extractRowsAffected(P::RowsAffectedPart(part), rowsAffected) != TROBIX_OK)
            return refuseReply(cstamp, kBrokenCounts);
          // One statement, one row: a second count would be dropped unseen,
          // as an array's reply counting more rows than sent is refused.
          if (part.getArgumentCount() != 1 && oneRow()) return refuseReply(cstamp, kMiscountedRows);
          countParts = true;
          break;
        }
        case P::PartKind_ResultSetID: {
          P::ResultSetIDPart ids(walk.part());
          ResultSetID id;
          id.m_cstamp = cstamp;
          if (ids.getResultSetID(id.m_resultsetid) != P::PI_OK) {
            error().setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
            return TROBIX_NOT_OK;
          }
          if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) *os << "RESULTSET ID:" << id << viz::endl;
          if (idParts++ == 0) {
            mainID = id;
          } else {
            if (!further) further.emplace(getAllocator());
            further->ids.push_back(id);
          }
          break;
        }
        case P::PartKind_TableLocation:
          if (!partitionSeen) {
            P::TableLocationPart locations(walk.part());
            handleTableLocation(locations);
          }
          break;
        case P::PartKind_WriteLOBReply:
          lobWritesOpen = true;
          break;
        case P::PartKind_StatementContext:
          m_serverProcessingTime = serverProcessingTimeIn(walk.part());
          break;
        case P::PartKind_PartitionInformation: {
          P::PartitionInformationPart information(walk.part());
          handlePartitionInformation(information, !partitionSeen);
          partitionSeen = true;
          break;
        }
        case P::PartKind_ResultSetMetadata: {
          P::ResultSetMetaDataPart metadata(walk.part());
          const bool first = metadataParts++ == 0;
          // Read once: the spare or the given columns are matched and new
          // columns remembered under them.
          const Conversion::TranslatorSettings settings =
              first ? translatorSettings() : Conversion::TranslatorSettings();
          if (first && columns == nullptr) spareColumns = spareColumnsFor(m_spareresultset, metadata, settings);
          // The given columns (a prepared query's) made from these very
          // bytes under these settings: what the checks below would find
          // is what they found when the columns were made, and translators
          // made anew would be the same.
          const bool asGiven = first && columns != nullptr && impl::columnsMadeFrom(*columns, metadata, settings);
          // A count the records do not hold: rows read by it would come
          // back as empty tuples, or names be read from record bytes. The
          // spare's or the given translators were made from records that
          // held, and the same count and bytes hold again; the match reads
          // the count without its sign, so a negative one is checked all the
          // same, and one of 0 is refused.
          const bool checkedBefore =
              (asGiven || (first && spareColumns != nullptr)) && metadata.getSignedArgumentCount() > 0;
          if (!checkedBefore && !impl::columnRecordsHold(metadata))
            return refuseReply(cstamp, "Protocol error: reply has a column count its metadata does not hold");
          if (first) {
            bool keep = columns != nullptr && static_cast<int>(columns->size()) == metadata.getArgumentCount();
            // A column renamed since the prepare (by a change of its table)
            // keeps its type but not its name.
            for (std::size_t i = 0; keep && !asGiven && i < columns->size(); ++i) {
              P::RawResultSetMetaData entry;
              Conversion::ColumnNames names;
              keep = metadata.getColumnMetaData(static_cast<int>(i), entry) == P::PI_OK &&
                     columns->at(i)->check(entry) && columnNamesOf(metadata, static_cast<int>(i), names) &&
                     columns->at(i)->namedAs(names);
            }
            if (keep) {
              mainColumns = columns;
            } else {
              metadataChanged = columns != nullptr;
              mainColumns = spareColumns;
              if (mainColumns == nullptr) {
                // Made here, they are ours until handed over.
                mainColumns = newCollection();
                mainOwned = true;
                if (parseResultSetMetaData(metadata, *mainColumns) != TROBIX_OK) return TROBIX_NOT_OK;
                impl::rememberColumnSource(metadata, *mainColumns, settings);
              }
            }
          } else {
            if (!further) further.emplace(getAllocator());
            further->columns.reserveOne();
            Conversion::TranslatorCollection* collection = newCollection();
            further->columns.push(collection);
            if (parseResultSetMetaData(metadata, *collection) != TROBIX_OK) return TROBIX_NOT_OK;
          }
          break;
        }
        case P::PartKind_Error:
          // The round trip reads the error part of an error segment only; a
          // warning may also come beside the results of a reply that succeeded.
          // Read last: making the result set clears the statement's error list.
          if (!segment.isErrorSegment()) warnings = true;
          break;
        default:
          // The round trip has read the transaction parts already.
          break;
      }
    }

    // A row the server failed comes with its error; without one it would
    // pass for a success that changed -3 rows.
    // A warning the reply came with goes with it: left first in the list, it
    // would make the failure read as a success.
    if (countParts && rowsAffected == -3 && oneRow() && !ReplySegment(segment).carriesError()) {
      clearError();
      error().setRuntimeError(*this, TROBIX_ERR_NO_ERROR_FOR_ROWNUM);
      return TROBIX_NOT_OK;
    }
    // A statement that changes rows says how many: a missing count read as
    // 0 would pass for "no row matched", and a statement still waiting for
    // its LOB values would pass for done without them. An error segment
    // answers for a failure instead, and deferred LOB writing moves the
    // count of a statement waiting for its LOB values to the last WriteLOB
    // reply.
    const bool dml = m_functioncode == P::FunctionCode_Insert || m_functioncode == P::FunctionCode_Update ||
                     m_functioncode == P::FunctionCode_Delete;
    if (dml && !countParts && !segment.isErrorSegment() && !(lobWritesOpen && countsWithLastLOBWrite()))
      return refuseReply(cstamp, kNoCounts);
    // The reply of a row change whose values are still to go need not name
    // its kind: the prepared statement tells a row change.
    m_countwithlastlobwrite = !countParts && !segment.isErrorSegment() && lobWritesOpen;

    TROBIX_Retcode rc = TROBIX_OK;
    if (mainPart.isValid() && mainPart.isRowNotFound()) {
      if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) *os << "*** ROW NOT FOUND ***" << viz::endl;
      rc = TROBIX_NO_DATA_FOUND;
    } else if (!mainPart.isValid() && dml && connection.settings().isNoDataFoundSimulated() && rowsAffected == 0) {
      rc = TROBIX_NO_DATA_FOUND;
    }

    const bool query = m_functioncode == P::FunctionCode_Select || m_functioncode == P::FunctionCode_SelectForUpdate ||
                       m_functioncode == P::FunctionCode_DBProcedureCallWithResultSet;
    // Rows or a cursor under a function code that makes no result set, or a
    // query without its cursor: the function code and the parts disagree,
    // and either reading would lose a result or invent an empty one.
    if (query && idParts == 0) return refuseReply(cstamp, "Protocol error: reply to a query has no result set id");
    if (!query && (resultParts > 0 || idParts > 0))
      return refuseReply(cstamp, "Protocol error: reply to a statement that makes no result set has one");
    if (query) {
      if (idParts > 1 && idParts != metadataParts) {
        error().setRuntimeError(*this, TROBIX_ERR_INCOMPLETE_RESULT_INFO);
        return TROBIX_NOT_OK;
      }
      // A query's reply brings its first rows, or "no row", in a rows part:
      // one gone missing (or come as a kind not known) would let the fetches
      // after it start past the rows it held, and a short result pass for
      // the whole one. A procedure's results may come by fetches alone.
      if (!mainPart.isValid()) {
        count(NOTSELECTFETCHOPTIMIZED_STMT);
        if (m_functioncode != P::FunctionCode_DBProcedureCallWithResultSet)
          return refuseReply(cstamp, "Protocol error: reply to a query has no rows part");
      }
      if (mainColumns == nullptr) {
        if (columns == nullptr) return refuseReply(cstamp, "Protocol error: reply to a query has no column metadata");
        mainColumns = columns;
      }
      // The spare's translators stay the spare's: reopened for this result,
      // it keeps them in place, and a failure before leaves them with it.
      const bool fromSpare = spareColumns != nullptr && mainColumns == spareColumns;
      if (fromSpare && m_spareresultset == nullptr) {
        error().setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
        return TROBIX_NOT_OK;
      }
      bool shared = mainColumns == columns;
      if (metadataChanged) {
        Conversion::TranslatorCollection* updated = updateColumnMetaData(mainColumns);
        if (updated != mainColumns) {
          // The prepared statement keeps the new translators itself.
          mainOwned = false;
          mainColumns = updated;
          shared = true;
        }
      }
      ResultSetHandover handover;
      handover.id = mainID;
      handover.translators = mainColumns;
      handover.sharedTranslators = shared;
      handover.spareTranslators = fromSpare;
      handover.part = mainPart;
      handover.rowNotFound = rc == TROBIX_NO_DATA_FOUND;
      handover.cursorClosed = mainPart.isValid() && mainPart.isResultSetClosed();
      mainOwned = false;  // the result set takes them, also when it fails
      TROBIX_Retcode created = createResultSet(handover);
      if (created != TROBIX_OK) rc = created;
      if (idParts > 1 && columns != nullptr && rc == TROBIX_OK && mainColumns != columns)
        updateColumnMetaData(mainColumns);
      // More than one id came with as many metadata parts: both are there.
      const std::size_t furtherIDs =
          idParts > 1 && further && further->columns.size() > 0 ? further->ids.size() : 0;
      for (std::size_t i = 0; i < furtherIDs && rc == TROBIX_OK; ++i) {
        ResultSetHandover next;
        next.id = further->ids[i];
        next.translators = further->columns.take();
        next.sharedTranslators = false;
        if (i < further->parts.size()) next.part = P::ResultSetPart(P::Part(further->parts[i]));
        next.rowNotFound = next.part.isValid() && next.part.isRowNotFound();
        next.cursorClosed = next.part.isValid() && next.part.isResultSetClosed();
        rc = createResultSet(next);
      }
    }
    if (warnings && (rc == TROBIX_OK || rc == TROBIX_NO_DATA_FOUND)) {
      for (P::Segment::PartHeaders walk(segment); walk.isValid(); walk.next())
        if (walk.kind() == P::PartKind_Error) readWarnings(walk.part());
    }
    if (rc == TROBIX_OK) m_rowsaffected = rowsAffected;
    return rc;
  } catch (viz::exception& e) {
    // First rows that do not fill their data as counted.
    const bool malformed = e.is_identified_by(TROBIX__ERR_TROBIX_PROTOCOL_ERROR());
    const TROBIX_Retcode rc = impl::recordException(*this, e);
    if (malformed) return refuseReply(cstamp, "Protocol error: reply rows do not match their count and layout");
    return rc;
  } catch (std::bad_alloc&) {
    error().addMemoryAllocationFailed(1);
    return TROBIX_NOT_OK;
  }
}

TROBIX_Retcode Statement::refuseReply(ClientConnectionID cstamp, const char* reason) {
  error().setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
  // A session that is not the connection's (gone meanwhile, or a statement
  // tested without one) leaves the error at that.
  Connection* connection = getConnection();
  if (cstamp == 0 || connection == nullptr || !connection->getPhysicalConnections().getConnection(cstamp).is_valid())
    return TROBIX_NOT_OK;
  // No statement request goes out with EXECUTE_NO_RECONNECT.
  return connection->endSessionForUnansweredRequest(cstamp, "reply", reason, error(), Connection::ExecutionFlags());
}

TROBIX_Retcode Statement::parseResultSetMetaData(const P::ResultSetMetaDataPart& part,
                                                 Conversion::TranslatorCollection& columns) {
  const int count = part.getArgumentCount();
  for (int i = 0; i < count; ++i) {
    P::RawResultSetMetaData entry;
    if (part.getColumnMetaData(i, entry) != P::PI_OK) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
      return TROBIX_NOT_OK;
    }
    Conversion::ColumnNames names;
    // A name that does not lie within the part is a broken reply.
    if (!columnNamesOf(part, i, names)) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
      return TROBIX_NOT_OK;
    }
    Conversion::Translator* translator =
        Conversion::makeTranslator(static_cast<unsigned>(columns.size() + 1), entry, names, *this, error());
    if (translator == nullptr) return TROBIX_NOT_OK;
    columns.append(translator);
  }
  return TROBIX_OK;
}

StatementResultSet* Statement::newResultSet(const ResultSetHandover& handover) {
  return createFetchingResultSet(*this, handover);
}

TROBIX_Retcode Statement::createResultSet(ResultSetHandover& handover) {
  // Room first, so that a failed growth frees the translators; the list
  // kept from the last execute mostly has it.
  if (m_resultsets.size() == m_resultsets.capacity()) try {
    m_resultsets.reserve(m_resultsets.size() + 1);
  } catch (...) {
    if (!handover.sharedTranslators && !handover.spareTranslators) CollectionList::free(handover.translators);
    throw;
  }
  m_resultsets.push_back(newResultSet(handover));
  return TROBIX_OK;
}

namespace impl {

bool rowsAffectedCountsHold(const P::RowsAffectedPart& part) noexcept {
  // A negative count of counts would read as none.
  const int counts = part.getSignedArgumentCount();
  // Counts that run past the data would read as 0 rows.
  if (counts < 0 || part.getLength() / 4 < static_cast<unsigned>(counts)) return false;
  for (int i = 0; i < counts; ++i)
    if (part.getInt4(4 * i) < -3) return false;
  return true;
}

}  // namespace impl

TROBIX_Retcode Statement::extractRowsAffected(const P::RowsAffectedPart& part, std::int64_t& rowsAffected) {
  // A count part without a count would read as 0 rows.
  if (part.getArgumentCount() < 1 || !impl::rowsAffectedCountsHold(part)) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
    return TROBIX_NOT_OK;
  }
  std::int64_t value = part.getInt4(0);
  if (value == -1 && m_functioncode == P::FunctionCode_Insert) {
    value = 1;
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
      *os << "RESULT COUNT: " << value << " ***CLIENT MODIFIED***" << viz::endl;
  }
  rowsAffected = value;
  return TROBIX_OK;
}

void Statement::destroyResultSets() {
  for (StatementResultSet* resultSet : m_resultsets) {
    resultSet->drop();
    destroyResultSet(getAllocator(), resultSet);
  }
  m_resultsets.clear();
  if (m_spareresultset != nullptr) {
    destroyResultSet(getAllocator(), m_spareresultset);
    m_spareresultset = nullptr;
  }
}

void Statement::handleTableLocation(P::TableLocationPart&) {}

void Statement::handlePartitionInformation(P::PartitionInformationPart&, bool) {}

Conversion::TranslatorCollection* Statement::updateColumnMetaData(Conversion::TranslatorCollection* columns) {
  return columns;
}

bool Statement::countsOneRow() const { return true; }

bool Statement::countsWithLastLOBWrite() const { return false; }

StatementResultSet* Statement::getResultSet() {
  TROBIX_TRACE_METHOD(this, "Statement::getResultSet");
  StatementResultSet* resultSet = nullptr;
  if (m_resultset_index < m_resultsets.size()) {
    clearError();
    resultSet = m_resultsets[m_resultset_index];
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
      *os << viz::endl
          << "::GET RESULT SET " << traced(m_cursorname) << viz::endl
          << "CURSOR NAME : " << traced(m_cursorname) << viz::endl
          << "RESULTSET ID: " << resultSet->getResultSetID() << viz::endl;
  }
  return traceReturn(resultSet, TROBIX_TRACE_FRAME);
}

std::int64_t Statement::getRowsAffected() {
  TROBIX_TRACE_METHOD(this, "Statement::getRowsAffected");
  const std::int64_t rows = !m_lastexecautocommit && assertNotReconnected() != TROBIX_OK ? 0 : m_rowsaffected;
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
    *os << viz::endl << "::GET ROWS AFFECTED " << traced(m_cursorname) << viz::endl << "ROWS: " << rows << viz::endl;
  return traceReturn(rows, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Statement::getMoreResults(TROBIX_Statement::MultipleResultSetIterationMode mode,
                                         bool useColumnBindings) {
  TROBIX_TRACE_METHOD(this, "Statement::getMoreResults");
  clearError();
  if (m_resultsets.empty() || m_resultset_index > m_resultsets.size()) {
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) *os << "*** NO DATA FOUND ***" << viz::endl;
    return traceReturn(TROBIX_NO_DATA_FOUND, TROBIX_TRACE_FRAME);
  }
  ++m_resultset_index;
  TROBIX_Retcode rc = TROBIX_NO_DATA_FOUND;
  if (m_resultset_index < m_resultsets.size()) {
    if (useColumnBindings) {
      rc = m_resultsets[m_resultset_index]->copyBindInformation(*m_resultsets[m_resultset_index - 1], error());
      if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
    }
    rc = TROBIX_OK;
  }
  const std::size_t left = m_resultset_index - 1;
  if (mode == TROBIX_Statement::CLOSE_CURRENT_RESULT) {
    // A close that fails leaves its error on that result set, which stays;
    // the move to the next result stands.
    if (left < m_resultsets.size() && !m_resultsets[left]->isClosed()) static_cast<void>(m_resultsets[left]->close());
  } else if (mode == TROBIX_Statement::CLOSE_ALL_RESULTSETS) {
    for (std::size_t i = 0; i < m_resultset_index && i < m_resultsets.size(); ++i) {
      // As above: a failed close is on the result set's own error.
      if (!m_resultsets[i]->isClosed()) static_cast<void>(m_resultsets[i]->close());
    }
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Statement::getTableName(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                       TROBIX_Length* bufferLength) {
  TROBIX_TRACE_METHOD(this, "Statement::getTableName");
  if (assertNotReconnected() != TROBIX_OK) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  clearError();
  StatementResultSet* resultSet = m_resultset_index < m_resultsets.size() ? m_resultsets[m_resultset_index] : nullptr;
  if (resultSet == nullptr) {
    if (bufferLength != nullptr) *bufferLength = 0;
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  Conversion::Translator* first = resultSet->getColumnTranslator(1);
  if (first == nullptr) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  const TROBIX_Retcode rc = first->getTableName(buffer, encoding, bufferSize, bufferLength, nullptr);
  if (rc == TROBIX_NOT_OK) error().setRuntimeError(*this, TROBIX_ERR_STRING_CONVERSION);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Statement::getLastInsertedKey(int, int, void*, TROBIX_Length*, TROBIX_Length, bool) {
  TROBIX_TRACE_METHOD(this, "Statement::getLastInsertedKey");
  error().setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "GET LAST INSERTED KEY", __FILE__, __LINE__);
  return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
}

}  // namespace TROBIX
