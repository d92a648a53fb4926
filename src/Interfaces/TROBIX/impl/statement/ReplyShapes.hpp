#pragma once
// What a reply to a statement must show of itself before anything it
// carries is taken: that it answers the kind of statement sent (its
// function code against the statement's and against its own parts), and
// that its column metadata counts the column records it holds. A reply
// that fails is an invalid reply; the caller ends its session (decision:
// a reply is an answer to the request sent, or an error). None of these
// traces or changes anything, except rememberColumnSource, which marks
// columns with the metadata they were made from.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"

namespace TROBIX {

namespace impl {

// A procedure call, with or without a result set.
bool isProcedureCall(Communication::Protocol::FunctionCodeEnum code) noexcept;

// A SELECT, with or without FOR UPDATE: the kind whose prepare reply
// describes its columns and which may be sent again after a lost reply.
bool isQueryCode(Communication::Protocol::FunctionCodeEnum code) noexcept;

// Whether a reply naming `replied` names the kind of statement `first`
// did: the same code, or a procedure call for a call, with or without a
// result set. A re-prepare's reply answers so or not at all.
bool sameKindOfStatement(Communication::Protocol::FunctionCodeEnum first,
                         Communication::Protocol::FunctionCodeEnum replied) noexcept;

// Whether a reply of function code `replied` to an Execute answers the
// statement whose Prepare reply gave `prepared`: the codes agree. A
// procedure call's reply may name either kind of call, with or without a
// result set: whether it returned one shows only when it ran. A call's
// reply may also open a Kuvo dialogue (a stream or an itab write), judged by
// that dialogue; no other statement's may. A reply that only opens the statement's LOB writes
// (`lobWritesOpen`: the statement has LOB values pending and the reply a
// WriteLOB reply part) may name no kind yet: the statement runs with the
// last WriteLOB request. An error segment names no kind and is not asked.
bool executeAnswersPrepared(Communication::Protocol::FunctionCodeEnum prepared,
                            Communication::Protocol::FunctionCodeEnum replied, bool lobWritesOpen) noexcept;

// Whether a Prepare reply's function code agrees with its parts: a SELECT
// (with or without FOR UPDATE) carries result-set metadata. A procedure
// call describes the columns of its result when it runs.
bool prepareShowsItsKind(Communication::Protocol::FunctionCodeEnum code, bool describesColumns) noexcept;

// Whether `part`'s column count is the number of its column records: at
// least one, and the 24-byte records followed by exactly the names they
// point at. A count too large leaves records beyond the data; one too
// small leaves record bytes read as names; one of 0 describes a result
// without columns, which no query has.
bool columnRecordsHold(const Communication::Protocol::ResultSetMetaDataPart& part) noexcept;

// The metadata part's data bytes, which the part's length keeps within the
// reply; none for an empty part.
inline const std::uint8_t* metadataBytes(const Communication::Protocol::ResultSetMetaDataPart& part) noexcept {
  return part.getLength() == 0 ? nullptr : part.getReadData();
}

// Marks `columns`, just made from `part` under `settings`, with what they
// were made from (TranslatorCollection::rememberSource).
void rememberColumnSource(const Communication::Protocol::ResultSetMetaDataPart& part,
                          Conversion::TranslatorCollection& columns,
                          const Conversion::TranslatorSettings& settings) noexcept;

// Whether `columns` were made from exactly `part`'s count and bytes under
// `settings`: made anew from it they would be the same, and `part` passes
// every check they passed when they were made.
// Inline: every repeated query's reply is matched so.
inline bool columnsMadeFrom(const Conversion::TranslatorCollection& columns,
                            const Communication::Protocol::ResultSetMetaDataPart& part,
                            const Conversion::TranslatorSettings& settings) noexcept {
  return columns.madeFrom(part.getArgumentCount(), metadataBytes(part), part.getLength(), settings);
}

}  // namespace impl
}  // namespace TROBIX
