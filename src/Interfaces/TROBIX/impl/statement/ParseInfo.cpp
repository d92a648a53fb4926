/*
 * Builds and keeps what the client knows about a prepared statement. Parameters and columns are
 * appended as translators while the prepare reply is read, and the statement ids are kept at one
 * per session. Table locations or partition parts fill a set of volumes, from which a session is
 * later chosen. Hash parts also add one level each to three vectors that are read side by side.
 * Parameters must be added before partition information arrives, because its key entries are
 * resolved to parameter translators by index.
 */
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"

#include <utility>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/SessionRouting.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/ParameterTrace.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

// m_secretvalues is computed from the member m_sql, which works because m_sql is declared earlier
// in the class and members are initialized in that order.
ParseInfo::ParseInfo(Connection& connection, const EncodedString& sql, P::FunctionCodeEnum functioncode)
    : ResultSetMetaData(connection.settings().getReportDecfloatScale(), connection.settings().getMapDataTypes()),
      m_connection(connection),
      m_sql(sql, connection.allocator),
      m_functioncode(functioncode),
      m_statementids(connection.allocator),
      m_outputparametertypes(connection.allocator),
      m_parameters(connection.allocator, false),
      m_columns(connection.allocator, false),
      m_execdirectonly(false),
      m_chopblanks_input(connection.settings().getChopBlanksOnInput()),
      m_secretvalues(isSecretStatement(m_sql)) {}

// Passing the Select code makes isQuery true and isUpdate false for such a statement.
ParseInfo::ParseInfo(Connection& connection, const EncodedString& sql, const MdxTag&)
    : ParseInfo(connection, sql, P::FunctionCode_Select) {
  m_execdirectonly = true;
}

bool ParseInfo::isQuery(P::FunctionCodeEnum code) {
  return code == P::FunctionCode_Select || code == P::FunctionCode_SelectForUpdate ||
         code == P::FunctionCode_DBProcedureCallWithResultSet;
}

bool ParseInfo::addParameter(const P::RawParameterMetaData& metadata, const Conversion::NameBytes& name,
                             Conversion::TranslatorItem& citem, Error& err) {
  const unsigned index = getParameterCount() + 1;
  const bool output =
      metadata.m_parameterMode == P::ParameterMode_output || metadata.m_parameterMode == P::ParameterMode_inoutput;
  // Outputs are numbered among themselves. For the modes in, out, inout the indexes are 1, 2, 3
  // and the output indexes 1, 1, 2; a pure input just repeats its own index.
  const unsigned outputindex = output ? m_outputparametercount + 1 : index;
  Conversion::Translator* translator = Conversion::makeTranslator(index, outputindex, metadata, name, citem, err);
  if (translator == nullptr) return false;
  // Room first, so that a failure leaves the counts as they were.
  m_outputparametertypes.reserve(m_outputparametertypes.size() + 1);
  m_parameters.append(translator);
  if (translator->isInput()) {
    ++m_inputparametercount;
    // Only LOBs that are sent set this flag; a LOB that is purely an output does not.
    if (translator->isLOBType()) m_hasLOB = true;
  }
  // No else here: an input/output parameter counts on both sides, so the two counts can add up to
  // more than getParameterCount.
  if (translator->isOutput()) {
    ++m_outputparametercount;
    m_outputparametertypes.push_back(static_cast<std::uint8_t>(metadata.m_datatype));
  }
  return true;
}

bool ParseInfo::addColumn(Conversion::Translator* translator) {
  if (translator == nullptr) return false;
  m_columns.append(translator);
  return true;
}

// The result is a reference, so the nil id has to be static. A reference to a found id points into
// the vector and must not be kept across setStatementID or removeStatementID.
const StatementID& ParseInfo::getStatementID(ClientConnectionID clientConnectionID) const {
  static const StatementID nil;
  for (const StatementID& id : m_statementids)
    if (id.m_cstamp == clientConnectionID) return id;
  return nil;
}

// Replacing in place keeps one id per session. getStatementID and removeStatementID rely on that,
// as both stop at the first match.
void ParseInfo::setStatementID(const StatementID& id) {
  for (StatementID& known : m_statementids) {
    if (known.m_cstamp == id.m_cstamp) {
      known = id;
      return;
    }
  }
  m_statementids.push_back(id);
}

void ParseInfo::removeStatementID(ClientConnectionID clientConnectionID) {
  for (auto it = m_statementids.begin(); it != m_statementids.end(); ++it) {
    if (it->m_cstamp == clientConnectionID) {
      m_statementids.erase(it);
      return;
    }
  }
}

bool ParseInfo::takeColumns(Conversion::TranslatorCollection& columns) {
  // Swapping containers of different allocators would let each side free memory through the wrong
  // one.
  if (&columns == &m_columns || &columns.getAllocator() != &m_columns.getAllocator()) return false;
  // Nothing here allocates: the exchange cannot fail half-way.
  m_columns.m_translators.swap(columns.m_translators);
  m_columns.m_datatypes.swap(columns.m_datatypes);
  std::swap(m_columns.m_rowsize, columns.m_rowsize);
  std::swap(m_columns.m_reference, columns.m_reference);
  // What each side was made from goes with it, or a later execute would
  // take translators for metadata they were not made from.
  m_columns.swapSource(columns);
  return true;
}

// The old locations go even when `data` is null.
void ParseInfo::setLocations(const unsigned char* data, unsigned long count, unsigned int partlength) {
  clearLocation();
  if (data == nullptr) return;
  // An entry counts only if its four bytes lie within the part. With a count of 3 and 10 bytes,
  // the ends 4 and 8 fit and 12 does not, so two volumes are read.
  for (unsigned long i = 0; i < count && 4 * (i + 1) <= partlength; ++i) {
    const unsigned char* at = data + 4 * i;
    // The bytes are widened to unsigned before the shift, since a high byte shifted by 24 could
    // overflow an int. The bytes 01 02 00 00 give 513.
    m_location.insert(static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                      static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24);
  }
}

// The three partition vectors are indexed by the same level, so they are emptied together.
void ParseInfo::clearLocation() {
  m_location.clear();
  m_currentlocationindex = 0xFFFFFFFFu;
  m_partitionassignments.clear();
  m_partitionparaminfos.clear();
  m_partitiondivisors.clear();
  m_partitionmethod = P::PartitionMethod_None;
}

void ParseInfo::setPartitionInformation(const P::PartitionInformationPart& part, bool isfirsttime) {
  // The old data is dropped before the header is read, so a first part that cannot be read leaves
  // the statement without routing data.
  if (isfirsttime) clearLocation();
  P::PartitionInformationData header;
  if (part.getPartitionInformation(header) != P::PI_OK) return;
  m_partitionmethod = static_cast<P::PartitionMethodEnum>(header.partitionMethod);
  if (m_partitionmethod == P::PartitionMethod_RoundRobin) {
    P::PartitionAssignmentInfo assignment;
    for (unsigned i = 0; i < header.numPartitions && part.getPartitionAssignment(i, assignment) == P::PI_OK; ++i)
      m_location.insert(assignment.volumeid);
    return;
  }
  if (m_partitionmethod != P::PartitionMethod_Hash) {
    m_partitionmethod = P::PartitionMethod_None;
    return;
  }
  // Keys without a partition to fold them into would divide by zero.
  if (header.numParameters > 0 && header.numPartitions == 0) {
    clearLocation();
    return;
  }
  std::map<std::uint32_t, std::uint32_t> assignments;
  P::PartitionAssignmentInfo assignment;
  for (unsigned i = 0; i < header.numPartitions && part.getPartitionAssignment(i, assignment) == P::PI_OK; ++i) {
    // Zero marks an unassigned slot in the table built below, so a real volume 0 could not be told
    // apart from a gap.
    if (assignment.volumeid == 0) {
      clearLocation();
      return;
    }
    assignments.emplace(assignment.partitionNumber, assignment.volumeid);
    m_location.insert(assignment.volumeid);
  }
  std::vector<PartitionParamInfo> parameters;
  PartitionParamInfo info;
  for (unsigned i = 0; i < header.numParameters && part.getParameterInfo(i, info) == P::PI_OK; ++i) {
    // Indexes are 1-based. One bad key drops the levels of earlier parts as well, not just this
    // one.
    if (info.parameterIndex < 1 || static_cast<unsigned>(info.parameterIndex) > getParameterCount()) {
      clearLocation();
      return;
    }
    info.parameterTranslator = getParameterTranslator(static_cast<unsigned>(info.parameterIndex));
    parameters.push_back(info);
  }
  // A key folds into 1..(distinct partitions): numbers beyond are never hit.
  std::vector<std::uint32_t> volumes(assignments.size(), 0);
  // Partition numbers 1, 2 and 5 give three slots: the first two are filled, 5 is left out and the
  // third stays 0.
  for (const auto& entry : assignments) {
    if (entry.first >= 1 && entry.first <= volumes.size()) volumes[entry.first - 1] = entry.second;
  }
  // The level is stored only now, when no check can reject it any more. The divisor goes first, so
  // that a failed allocation further down cannot leave fewer divisors than levels. The size must
  // also be read before `volumes` is moved away.
  m_partitiondivisors.emplace_back(static_cast<std::uint32_t>(volumes.size()));
  m_partitionassignments.push_back(std::move(volumes));
  m_partitionparaminfos.push_back(std::move(parameters));
}

// SelectForUpdate and a procedure call with a result set count as writes here although isQuery
// accepts them too: the two tests are not opposites.
bool ParseInfo::isUpdate() const {
  switch (m_functioncode) {
    case P::FunctionCode_Insert:
    case P::FunctionCode_Update:
    case P::FunctionCode_Delete:
    case P::FunctionCode_SelectForUpdate:
    case P::FunctionCode_DBProcedureCall:
    case P::FunctionCode_DBProcedureCallWithResultSet:
      return true;
    default:
      return false;
  }
}

// An error recorded by the selection itself is kept. The connection's error is copied only if
// there is none and some session is still connected; with no session at all the caller gets 0 and
// an empty error.
ClientConnectionID ParseInfo::selectPhysicalConnection(Error& error) {
  const ClientConnectionID session = SessionRouting::selectPhysicalConnection(m_connection, m_location,
                                                                              m_currentlocationindex, isUpdate(), error);
  // Without any session the connection's error is the last failed
  // reconnect's, not this selection's: the caller decides then.
  if (session == 0 && error.getTotalErrorCount() == 0 && m_connection.getPhysicalConnections().isConnected())
    error.assign(m_connection.error());
  return session;
}

}  // namespace TROBIX
