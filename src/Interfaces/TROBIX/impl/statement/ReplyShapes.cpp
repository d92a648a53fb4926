/*
 * Judges replies by function code and by column metadata, returning plain yes or no answers. The
 * code checks build on each other: both kinds of procedure call count as one kind, and the execute
 * check widens that match for LOB writes and stream or table dialogues. The metadata check walks
 * the column records to find where their names end and compares that with the part's length.
 */
#include "Interfaces/TROBIX/impl/statement/ReplyShapes.hpp"

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"

namespace TROBIX {
namespace impl {

namespace P = Communication::Protocol;

bool isProcedureCall(P::FunctionCodeEnum code) noexcept {
  return code == P::FunctionCode_DBProcedureCall || code == P::FunctionCode_DBProcedureCallWithResultSet;
}

namespace {

// Where the names of record `index` end, measured from the name area's
// start (0 for a record without names); false for a name that does not lie
// within the part.
bool namesEnd(const P::ResultSetMetaDataPart& part, int index, const unsigned char* area, std::uint64_t& end) {
  using Getter = P::PI_Retcode (P::ResultSetMetaDataPart::*)(int, const unsigned char*&, unsigned&) const noexcept;
  static constexpr Getter kNames[] = {&P::ResultSetMetaDataPart::getTableName,
                                      &P::ResultSetMetaDataPart::getSchemaName,
                                      &P::ResultSetMetaDataPart::getColumnName,
                                      &P::ResultSetMetaDataPart::getColumnDisplayName};
  // `end` is only ever raised, so one variable passed for record after record gathers the furthest
  // end of them all.
  for (Getter get : kNames) {
    const unsigned char* name = nullptr;
    unsigned length = 0;
    const P::PI_Retcode rc = (part.*get)(index, name, length);
    // An absent name is allowed and leaves `end` as it was; any other failure rejects the part.
    if (rc == P::PI_NO_DATA_FOUND) continue;
    if (rc != P::PI_OK) return false;
    const std::uint64_t nameEnd = static_cast<std::uint64_t>(name - area) + length;
    if (nameEnd > end) end = nameEnd;
  }
  return true;
}

}  // namespace

bool isQueryCode(P::FunctionCodeEnum code) noexcept {
  return code == P::FunctionCode_Select || code == P::FunctionCode_SelectForUpdate;
}

bool sameKindOfStatement(P::FunctionCodeEnum first, P::FunctionCodeEnum replied) noexcept {
  // Select and SelectForUpdate do not match each other here, though isQueryCode accepts both.
  return replied == first || (isProcedureCall(first) && isProcedureCall(replied));
}

bool executeAnswersPrepared(P::FunctionCodeEnum prepared, P::FunctionCodeEnum replied, bool lobWritesOpen) noexcept {
  if (sameKindOfStatement(prepared, replied) || (replied == P::FunctionCode_Nil && lobWritesOpen)) return true;
  // Stream rows and table chunks are asked for only by a call's stream and
  // table parameters.
  return isProcedureCall(prepared) && (replied == P::FunctionCode_KuvoStream || replied == P::FunctionCode_ItabWrite);
}

bool prepareShowsItsKind(P::FunctionCodeEnum code, bool describesColumns) noexcept {
  // Only a query without column metadata fails; another kind that does describe columns still
  // passes.
  return describesColumns || !isQueryCode(code);
}

bool columnRecordsHold(const P::ResultSetMetaDataPart& part) noexcept {
  const int count = part.getSignedArgumentCount();
  const std::uint64_t length = part.getLength();
  // A result has at least one column.
  if (count <= 0) return false;
  // The count is above zero by now, so the cast keeps its value, and the 64-bit product cannot
  // overflow.
  const std::uint64_t records = std::uint64_t{sizeof(P::RawResultSetMetaData)} * static_cast<std::uint64_t>(count);
  if (records > length) return false;
  const unsigned char* area = part.getReadData() + records;
  std::uint64_t end = 0;
  for (int i = 0; i < count; ++i)
    if (!namesEnd(part, i, area, end)) return false;
  // Two 24-byte records with names ending at 30 need a length of exactly 78; at 80, two bytes
  // belong to no name and the part fails.
  return records + end == length;
}

void rememberColumnSource(const P::ResultSetMetaDataPart& part, Conversion::TranslatorCollection& columns,
                          const Conversion::TranslatorSettings& settings) noexcept {
  // columnsMadeFrom passes the same count, bytes, length and settings to madeFrom, so change both
  // together.
  columns.rememberSource(part.getArgumentCount(), metadataBytes(part), part.getLength(), settings);
}

}  // namespace impl
}  // namespace TROBIX
