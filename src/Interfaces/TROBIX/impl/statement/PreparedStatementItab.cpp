// The internal-table entries of a prepared statement: the checks of a
// table description against the statement, and the writer or reader each
// entry makes.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabWriter.hpp"
#include "Interfaces/TROBIX/impl/statement/ResultSetShm.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/ParameterTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// Kuvo type codes by name, for the tables below.
enum : std::uint8_t {
  // The numbering has gaps: 5, 11 to 18, 21, 22, 25 and 26 carry no name here. No table in
  // acceptsKuvoType holds such a code, so a field that uses one is refused for every column or
  // parameter it names.
  TYPC = 0, TYPDATE = 1, TYPP = 2, TYPTIME = 3, TYPX = 4, TYPNUM = 6, TYPFLOAT = 7, TYPINT = 8, TYPINT2 = 9,
  TYPINT1 = 10, TYPCSTRING = 19, TYPXSTRING = 20, TYPDECF16 = 23, TYPDECF34 = 24, TYPINT8 = 27, TYPDAY = 28,
  TYPSEC = 29, TYPUTCL = 30, TYPUTCS = 31, TYPUTCM = 32, TYPMIN = 33, TYPMONTH = 34, TYPWEEK = 35, TYPCDAY = 36,
};

// Whether a column or parameter of SQL type `sql` takes Kuvo type `kuvo`.
bool acceptsKuvoType(int sql, std::uint8_t kuvo) {
  // TYPMIN and TYPCDAY appear in this table alone. In the same way TYPDAY, TYPSEC, TYPMONTH and
  // TYPWEEK fit only INT, and TYPUTCL, TYPUTCS and TYPUTCM only BIGINT. A code moved to another
  // table changes which column types a caller's table may be paired with.
  static const std::uint8_t kSmallint[] = {TYPP, TYPFLOAT, TYPINT, TYPINT2, TYPINT1, TYPINT8, TYPMIN, TYPCDAY};
  static const std::uint8_t kInt[] = {TYPP,   TYPFLOAT, TYPINT, TYPINT2,  TYPINT1,
                                      TYPINT8, TYPDAY,  TYPSEC, TYPMONTH, TYPWEEK};
  static const std::uint8_t kBigint[] = {TYPP,    TYPFLOAT, TYPINT,  TYPINT2, TYPINT1,
                                         TYPINT8, TYPUTCL,  TYPUTCS, TYPUTCM};
  static const std::uint8_t kDecimal[] = {TYPP, TYPFLOAT, TYPINT, TYPINT2, TYPINT1, TYPDECF16, TYPDECF34, TYPINT8};
  static const std::uint8_t kDouble[] = {TYPP, TYPFLOAT, TYPINT, TYPINT2, TYPINT1, TYPINT8};
  static const std::uint8_t kCharacter[] = {TYPC, TYPDATE, TYPTIME, TYPNUM, TYPCSTRING};
  // TYPDECF16 and TYPDECF34 stand both here and in kDecimal, so a field of either type can be
  // paired with a DECIMAL or a VARBINARY target.
  static const std::uint8_t kVarbinary[] = {TYPX, TYPXSTRING, TYPDECF16, TYPDECF34};
  static const std::uint8_t kNclob[] = {TYPC, TYPCSTRING};
  static const std::uint8_t kBlob[] = {TYPX, TYPXSTRING};
  auto in = [kuvo](const std::uint8_t* begin, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (begin[i] == kuvo) return true;
    return false;
  };
// sizeof gives the number of bytes, which is the number of entries only because the tables hold
// std::uint8_t; with a wider element type the search would run past the end. It is a macro so that
// sizeof sees the array itself and not a pointer to it.
#define TROBIX_IN(table) in(table, sizeof table)
  switch (sql) {
    // TINYINT takes the one-byte integer and nothing else: TYPINT2 (9) is refused here although
    // SMALLINT accepts it.
    case TROBIX_SQLTYPE_TINYINT: return kuvo == TYPINT1;
    case TROBIX_SQLTYPE_SMALLINT: return TROBIX_IN(kSmallint);
    case TROBIX_SQLTYPE_INT: return TROBIX_IN(kInt);
    case TROBIX_SQLTYPE_BIGINT: return TROBIX_IN(kBigint);
    case TROBIX_SQLTYPE_DECIMAL: return TROBIX_IN(kDecimal);
    case TROBIX_SQLTYPE_DOUBLE: return TROBIX_IN(kDouble);
    case TROBIX_SQLTYPE_VARCHAR1:
    case TROBIX_SQLTYPE_NVARCHAR:
    case TROBIX_SQLTYPE_VARCHAR2:
    case TROBIX_SQLTYPE_VARCHAR3: return TROBIX_IN(kCharacter);
    case TROBIX_SQLTYPE_VARBINARY: return TROBIX_IN(kVarbinary);
    case TROBIX_SQLTYPE_NCLOB: return TROBIX_IN(kNclob);
    case TROBIX_SQLTYPE_BLOB: return TROBIX_IN(kBlob);
    // A SQL type without a case accepts no field, so checkKuvoTargetFieldConsistency reports it as
    // incompatible whatever the field's type.
    default: return false;
  }
#undef TROBIX_IN
}

// Whether the server can give a field of Kuvo type `kuvo` an initial value.
bool initialValuePossible(std::uint8_t kuvo) {
  // The highest code named above is TYPCDAY, 36; anything past it is unknown here and is refused
  // rather than let through by the default below.
  if (kuvo >= 37) return false;
  switch (kuvo) {
    // None of the codes listed has a name in the enum above; the named ones all reach the default
    // and may be given an initial value.
    case 5: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 21: case 22: case 26:
      return false;
    default:
      return true;
  }
}

// These two predicates steer executeItab: a write code leads to an ItabWriter, a read code to an
// ItabReader. A statement that is neither, such as a DELETE, ends in the illegal function code
// error.
bool isWriteCode(P::FunctionCodeEnum code) { return code == P::FunctionCode_Insert || code == P::FunctionCode_Update; }
bool isReadCode(P::FunctionCodeEnum code) {
  return code == P::FunctionCode_Select || code == P::FunctionCode_SelectForUpdate;
}

}  // namespace

// The session is chosen first because the statement ID is looked up for that one session; an ID
// found for another must not be combined with it. On failure id is not set here.
TROBIX_Retcode PreparedStatement::selectSessionAndStatementID(StatementID& id) {
  if (m_parseinfo == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NOTPREPARED);
    return TROBIX_NOT_OK;
  }
  const ClientConnectionID session = m_parseinfo->selectPhysicalConnection(error());
  // Session 0 stands for no connection, so it must not reach statementIDFor.
  if (session == 0) return failNoSession(error());
  return statementIDFor(session, id);
}

// Turns the reply to one chunk into a status per line and the total in m_rowsaffected. The present
// entry of each line goes into rowStatusFor along with the count, so what expectItabRowCounts
// stored beforehand takes part in the result.
void PreparedStatement::setItabRowCounts(const P::ReplySegment& segment, std::size_t rows) {
  m_rowstatusarray.resize(rows, TROBIX_SUCCESS_NO_INFO);
  std::int32_t* status = m_rowstatusarray.data();
  const P::Part affected = segment.FindPart(P::PartKind_RowsAffected);
  // A reply without a count part proves no line as written: all of them are marked failed and the
  // total is 0.
  if (!affected.isValid()) {
    std::fill(status, status + rows, static_cast<std::int32_t>(TROBIX_EXECUTE_FAILED));
    m_rowsaffected = 0;
    return;
  }
  // A chunk answers one count per line, read straight from the part and
  // stored as setRowStatus would (lines past the counts get 0); the sum in a
  // pass of its own, so that both loops handle several lines per instruction.
  const std::int64_t counts = std::min<std::int64_t>(affected.getArgumentCount(), affected.getLength() / 4);
  const std::size_t given = counts <= 0 ? 0 : std::min(rows, static_cast<std::size_t>(counts));
  const unsigned char* count = affected.getReadData();
  for (std::size_t row = 0; row < given; ++row)
    status[row] = rowStatusFor(P::impl::load<std::int32_t>(count + 4 * row), status[row]);
  std::fill(status + given, status + rows, 0);
  // Only positive entries are added, since the array also carries negative status codes: 1, -2, 3
  // gives 4. The sum has 64 bits because many 32-bit counts may exceed 32 bits together.
  std::int64_t sum = 0;
  for (std::size_t row = 0; row < rows; ++row) sum += status[row] > 0 ? status[row] : 0;
  m_rowsaffected = sum;
}

// Prepares the state for a chunk whose reply is still to come. The array is cleared before the
// resize so that every entry gets the neutral value; a resize alone would keep the results of the
// chunk before.
void PreparedStatement::expectItabRowCounts(std::size_t rows) {
  m_rowsaffected = 0;
  m_rowstatusarray.clear();
  m_rowstatusarray.resize(rows, TROBIX_SUCCESS_NO_INFO);
}

// The common gate of the executeItab overloads: it refuses a closed or unprepared statement, drops
// the results of the previous execution and starts with an empty error. After TROBIX_OK the
// callers rely on m_parseinfo being set.
TROBIX_Retcode PreparedStatement::performPreExecutionOperations() {
  if (assertOpen() != TROBIX_OK) return TROBIX_NOT_OK;
  if (m_parseinfo == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NOTPREPARED);
    return TROBIX_NOT_OK;
  }
  // Counted before the reset, so an execution that fails in resetResults is included in the
  // statistics.
  count(EXECUTECOUNT_STMT);
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << "SQL COMMAND : " << tracedSql(m_parseinfo->getSQL()) << viz::endl
        << "ENCODING    : " << static_cast<int>(m_parseinfo->getSQL().encoding()) << viz::endl;
  }
  if (resetResults(true, true) != TROBIX_OK) return TROBIX_NOT_OK;
  // A connection found down stays reported: nothing can reach the server.
  if (error().isConnectionLoss()) return TROBIX_NOT_OK;
  // Must stay behind the test for a lost connection, which reads the same error object and would
  // find nothing after the clearing.
  clearError();
  setRowStatus(0, -3);
  if (m_parseinfo->getInputParameterCount() != 0) {
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
      *os << "INPUT PARAMETERS" << viz::endl
          << "APPLICATION" << viz::endl
          << "INDEX TYPE       AT LENGTH        INDICATOR     DATA" << viz::endl;
    }
  }
  return TROBIX_OK;
}

// Looks at the input parameters of a read statement before its reader is made; output parameters
// are passed over. Parameter numbers start at 1. The caller may use hasLobs only after TROBIX_OK,
// because a failure stops the walk before the remaining parameters are seen.
TROBIX_Retcode PreparedStatement::checkParametersSet(bool& hasLobs) {
  hasLobs = false;
  for (unsigned i = 1; i <= m_parseinfo->getParameterCount(); ++i) {
    const Conversion::Translator* translator = m_parseinfo->getParameterTranslator(i);
    if (!translator->isInput()) continue;
    const Parameter* bound = boundInput(i);
    if (bound == nullptr) return TROBIX_NOT_OK;
    // Data at execute would need putData calls between the execute and
    // the first chunk, which a reader's read has no room for.
    if (isDataAtExecute(bound->m_lengthindicator)) {
      error().setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "DATA AT EXECUTE", __FILE__, __LINE__);
      return TROBIX_NOT_OK;
    }
    // LOB objects take their data through putData after the execute.
    hasLobs = hasLobs || isHostLOBType(bound->m_hosttype);
  }
  return TROBIX_OK;
}

// Pairs each field of the caller's table with a parameter (checkParams) or a result column and
// stops at the first field that does not fit. Columns or parameters that no field names are not
// reported. For a read, initialFields returns how many fields have no column and are to get an
// initial value.
TROBIX_Retcode PreparedStatement::checkKuvoTargetFieldConsistency(const BdxItabDescriptor_v0_0& d,
                                                                  std::uint16_t& initialFields, bool checkParams) {
  m_trace.itabDescriptor(d);
  initialFields = 0;
  // A missing list is an error only when fields are announced; with fcnt 0 the loop below does not
  // run and the table passes.
  if (d.fcnt != 0 && d.flist == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, "Field list missing");
    return TROBIX_NOT_OK;
  }
  const unsigned n = checkParams ? m_parseinfo->getParameterCount() : m_parseinfo->getColumnCount();
  // One mark per target, to find two fields that name the same one.
  std::vector<bool> used(n, false);
  for (std::uint16_t i = 0; i < d.fcnt; ++i) {
    const BdxFieldDescriptor_v0_0& f = d.flist[i];
    const std::int32_t p = f.col_pos;
    const std::uint8_t t = f.kuvo_type;
    // In a write a field without a position has no parameter to supply, so it is refused, while a
    // read can fill such a field with an initial value.
    if (p < 0 && checkParams) {
      error().setRuntimeError(*this, TROBIX_ERR_ITAB_INSERT_INITIAL_FIELD, static_cast<int>(i));
      return TROBIX_NOT_OK;
    }
    if (p < 0) {
      if (!initialValuePossible(t)) {
        error().setRuntimeError(*this, TROBIX_ERR_ITAB_UNSUPPORTED_INIT_KUVO_TYPE, static_cast<int>(i),
                                kuvoTypeName(t), static_cast<int>(t));
        return TROBIX_NOT_OK;
      }
      ++initialFields;
      continue;
    }
    // Positions count from 0: with n = 3, position 2 is the last target and position 3 is skipped.
    // A skipped field is only traced, neither marked as used nor counted in initialFields, so
    // several fields may lie beyond the end without an ambiguity error.
    if (static_cast<unsigned>(p) >= n) {
      if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
        *os << "FIELD " << static_cast<int>(i) << " SKIPPED: COL_POS " << p << " BEYOND " << n << viz::endl;
      continue;
    }
    // Positions 0, 1, 1 fail at the third field, and the error names position 1.
    if (used[static_cast<std::size_t>(p)]) {
      error().setRuntimeError(*this, TROBIX_ERR_ITAB_AMBIGUOUS_COLUMN_REFERCENCE, static_cast<int>(p));
      return TROBIX_NOT_OK;
    }
    used[static_cast<std::size_t>(p)] = true;
    // Translators are numbered from 1 and col_pos from 0, hence the added 1.
    const Conversion::Translator* target = checkParams
                                               ? m_parseinfo->getParameterTranslator(static_cast<unsigned>(p) + 1)
                                               : m_parseinfo->getColumnTranslator(static_cast<std::size_t>(p) + 1);
    const int sql = static_cast<int>(target->getDataType());
    if (!acceptsKuvoType(sql, t)) {
      error().setRuntimeError(*this, TROBIX_ERR_ITAB_INCOMPATIBLE_TYPES, sqltype_tostr(static_cast<TROBIX_SQLType>(sql)),
                              sql, static_cast<int>(p), kuvoTypeName(t), static_cast<int>(t), static_cast<int>(i));
      return TROBIX_NOT_OK;
    }
  }
  return TROBIX_OK;
}

// The statement's function code decides here too, so a SELECT passed to this method gets a reader.
TROBIX_Retcode PreparedStatement::executeInsertItab(BdxItabDescriptor_v0_0& descriptor, bool isLocalOperation) {
  return executeItab(descriptor, isLocalOperation);
}

// Checks the statement and sets up the writer or reader in m_itab; the rows themselves move later,
// through that object. This overload takes a bare table description, and for a write it builds the
// parameter block itself.
TROBIX_Retcode PreparedStatement::executeItab(BdxItabDescriptor_v0_0& descriptor, bool isLocalOperation) {
  clearError();
  return impl::guarded(*this, [&]() -> TROBIX_Retcode {
    // An unprepared statement is not traced; performPreExecutionOperations reports it just below.
    if (m_parseinfo != nullptr) m_trace.itabExecute();
    TROBIX_Retcode rc = performPreExecutionOperations();
    if (rc != TROBIX_OK) return rc;
    const P::FunctionCodeEnum code = m_parseinfo->getFunctionCode();
    if (!isWriteCode(code) && !isReadCode(code)) {
      error().setRuntimeError(*this, TROBIX_ERR_ITAB_INSERT_ILLEGAL_FUNCTION_CODE, static_cast<int>(code));
      return TROBIX_NOT_OK;
    }
    if (isWriteCode(code)) {
      // The block outlives every writer: it is rebuilt for the next one and
      // freed with the statement.
      ExecuteModifyParamData_v0_0& block = m_itab.rebuildModifyBlock(descriptor);
      // Without a block of the caller's, the area travels on the socket.
      m_itab.replaceWriter(newFrom<VersionedItabWriter<ExecuteModifyParamData_v0_0>>(getAllocator(), *this,
                                                                                    descriptor, &block, false));
      (void)isLocalOperation;
      return TROBIX_OK;
    }
    bool hasLobs = false;
    rc = checkParametersSet(hasLobs);
    if (rc != TROBIX_OK) return rc;
    std::uint16_t initialFields = 0;
    if (checkKuvoTargetFieldConsistency(descriptor, initialFields, false) != TROBIX_OK) return TROBIX_NOT_OK;
    // The reader is complete before replaceReader is called, so an exception while it is built
    // does not touch the one m_itab holds.
    ItabReader* reader = newFrom<VersionedItabReader<int>>(getAllocator(), *this, descriptor, initialFields,
                                                           isLocalOperation, hasLobs);
    m_itab.replaceReader(reader);
    return TROBIX_OK;
  });
}

// Takes a caller's block, whose layout depends on the statement: ExecuteModifyParamData_v0_0 for a
// write, ExecuteReadParamData_v0_0 for a read. The pointer carries no type, so the caller must
// pass the block that matches the function code; only its version can be checked.
TROBIX_Retcode PreparedStatement::executeItab(void* data, bool isLocalOperation) {
  clearError();
  return impl::guarded(*this, [&]() -> TROBIX_Retcode {
    if (data == nullptr) {
      error().setRuntimeError(*this, TROBIX_ERR_NULL_PARAMETERADDR_I, 1);
      return TROBIX_NOT_OK;
    }
    if (m_parseinfo == nullptr) {
      error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NOTPREPARED);
      return TROBIX_NOT_OK;
    }
    m_trace.itabExecute();
    TROBIX_Retcode rc = performPreExecutionOperations();
    if (rc != TROBIX_OK) return rc;
    // Both blocks begin with the version and name the table and the area
    // at the same places.
    ExecuteModifyParamData_v0_0* block = static_cast<ExecuteModifyParamData_v0_0*>(data);
    // Only version 0.0 is understood. The test comes before any other field of the block is used,
    // since another version may place them differently.
    if (block->version.major != 0 || block->version.minor != 0) {
      error().setRuntimeError(*this, TROBIX_ERR_ITAB_UNSUPPORTED_PROT_VERSION_II,
                              static_cast<int>(block->version.major), static_cast<int>(block->version.minor));
      return TROBIX_NOT_OK;
    }
    const P::FunctionCodeEnum code = m_parseinfo->getFunctionCode();
    if (!isWriteCode(code) && !isReadCode(code)) {
      error().setRuntimeError(*this, TROBIX_ERR_ITAB_INSERT_ILLEGAL_FUNCTION_CODE, static_cast<int>(code));
      return TROBIX_NOT_OK;
    }
    std::uint16_t initialFields = 0;
    if (isWriteCode(code)) {
      m_trace.itabBlock(*block);
      // Checked before the writer replaces the previous one, so that a
      // refused table leaves the statement as it was.
      if (block->itab_descr != nullptr &&
          checkKuvoTargetFieldConsistency(*block->itab_descr, initialFields, true) != TROBIX_OK)
        return TROBIX_NOT_OK;
      // Stands in for the table when the block names none, because the writer takes a reference.
      // It is static so that the reference remains valid after this call returns, for as long as
      // the writer may hold it.
      static const BdxItabDescriptor_v0_0 kNoTable{};
      const BdxItabDescriptor_v0_0& itab = block->itab_descr != nullptr ? *block->itab_descr : kNoTable;
      // The previous writer goes before its successor is built; if building the new one throws,
      // the statement is left without a writer.
      m_itab.replaceWriter(nullptr);
      m_itab.replaceWriter(newFrom<VersionedItabWriter<ExecuteModifyParamData_v0_0>>(getAllocator(), *this, itab,
                                                                                    block, isLocalOperation));
      return TROBIX_OK;
    }
    bool hasLobs = false;
    rc = checkParametersSet(hasLobs);
    if (rc != TROBIX_OK) return rc;
    m_trace.itabBlock(*block);
    // The same memory seen in its read layout, now that the function code has shown the statement
    // to be a read.
    ExecuteReadParamData_v0_0* readBlock = static_cast<ExecuteReadParamData_v0_0*>(data);
    if (readBlock->itab_descr != nullptr &&
        checkKuvoTargetFieldConsistency(*readBlock->itab_descr, initialFields, false) != TROBIX_OK)
      return TROBIX_NOT_OK;
    ItabReader* reader = newFrom<VersionedItabReader<ExecuteReadParamData_v0_0>>(getAllocator(), *this,
                                                                                 isLocalOperation, hasLobs, readBlock);
    m_itab.replaceReader(reader);
    return TROBIX_OK;
  });
}

// Executes a read and fetches the first chunk, of at most maxFetchSize, in one call, then attaches
// a ResultSetShm for the caller's shared memory.
TROBIX_Retcode PreparedStatement::executeItab(const BdxShmDescriptor_v0_0& shm, BdxItabDescriptor_v0_0& descriptor,
                                              std::uint32_t maxFetchSize, bool isLocalOperation) {
  clearError();
  // Refused before the block is rebuilt. An unprepared statement passes this test on purpose of
  // the null check and gets its error from the executeItab called below.
  if (m_parseinfo != nullptr && isWriteCode(m_parseinfo->getFunctionCode())) {
    // A writer has no first chunk to read.
    error().setRuntimeError(*this, TROBIX_ERR_ITAB_SELECT_ILLEGAL_FUNCTION_CODE,
                            static_cast<int>(m_parseinfo->getFunctionCode()));
    return TROBIX_NOT_OK;
  }
  // The reader points into the block, so the block is rebuilt only once the
  // old reader is gone.
  ExecuteReadParamData_v0_0& block = m_itab.rebuildShmRead(shm, descriptor);
  // After TROBIX_OK a reader is certain to be in place: write codes were turned away above and
  // codes that are neither fail inside, so m_itab.reader() can be used without a null check.
  TROBIX_Retcode rc = executeItab(static_cast<void*>(&block), isLocalOperation);
  if (rc != TROBIX_OK) return rc;
  rc = m_itab.reader()->read(maxFetchSize);
  return impl::guarded(*this, [&]() -> TROBIX_Retcode {
    // This runs whatever the read returned, and the read's own code is handed back afterwards. The
    // area begins shmOffset bytes into the caller's segment, not at shmPtr itself.
    m_itab.setResultSetShm(newFrom<ResultSetShm>(getAllocator(), *this, m_itab.reader()->resultSetID(),
                                                 shm.shmPtr + shm.shmOffset));
    return rc;
  });
}

}  // namespace TROBIX
