/*
 * Turns protocol enumeration values into their trace texts and prints them on standard streams.
 * Constant tables pair enumerator values with labels, and the label functions search them through
 * one shared lookup that gives null for a value without a row. The stream operators hand over to
 * the templates of EnumerationsTraceFormat.hpp, which call those label functions back and choose
 * the fallback text. Nothing here is modified at run time, so no call depends on an earlier one.
 * The toolkit-stream operators use the same label functions, so a changed label shows up in both
 * outputs.
 */
#include "api/Communication/Protocol/EnumerationsTrace.hpp"

#include <ostream>

#include "api/Communication/Protocol/EnumerationsTraceFormat.hpp"

namespace Communication {
namespace Protocol {

namespace {

// One table row. The value is a plain int so that one row type serves tables of different
// enumerations. The text is a string literal, which lives as long as the program, so callers may
// keep the pointer and must not free it.
struct Label {
  int value;
  const char* text;
};

// Scans from the front and returns the text of the first matching row, so of two rows with equal
// values the later one would have no effect. Taking the array by reference lets the compiler
// deduce its length: a table can grow without a count to update, and its rows need no sorting.
template <std::size_t N>
const char* find(const Label (&table)[N], int value) noexcept {
  for (const Label& l : table)
    if (l.value == value) return l.text;
  // Null is the normal answer for a value without a row; the print templates for single values
  // test for it to pick their fallback text.
  return nullptr;
}

// Not every message type has a row: MessageType_DBConnectInfo and MessageType_KuvoStream have none
// and print as INVALID(82) and INVALID(4), which the tests expect. Adding a row for one of them
// would change the trace text.
const Label kMessageTypes[] = {
    {MessageType_Nil, "NIL"},
    {MessageType_ExecuteDirect, "EXECUTEDIRECT"},
    {MessageType_Prepare, "PREPARE"},
    {MessageType_XA_Start, "XA START"},
    {MessageType_XA_Join, "XA JOIN"},
    {MessageType_XA_Commit, "XA COMMIT"},
    {MessageType_XA_Rollback, "XA ROLLBACK"},
    {MessageType_Execute, "EXECUTE"},
    {MessageType_ReadLOB, "READLOB"},
    {MessageType_WriteLOB, "WRITELOB"},
    {MessageType_Ping, "PING"},
    {MessageType_Authenticate, "AUTHENTICATE"},
    {MessageType_Connect, "CONNECT"},
    {MessageType_Commit, "COMMIT"},
    {MessageType_Rollback, "ROLLBACK"},
    {MessageType_CloseResultSet, "CLOSERESULTSET"},
    {MessageType_DropStatementID, "DROPSTATEMENTID"},
    {MessageType_FetchNext, "FETCHNEXT"},
    {MessageType_FetchAbsolute, "FETCHABSOLUTE"},
    {MessageType_FetchRelative, "FETCHRELATIVE"},
    {MessageType_FetchFirst, "FETCHFIRST"},
    {MessageType_FetchLast, "FETCHLAST"},
    {MessageType_FetchLastWithRowNo, "FETCHLASTWITHROWNO"},
    {MessageType_Disconnect, "DISCONNECT"},
    {MessageType_ExecuteItab, "EXECUTE ITAB"},
    {MessageType_FetchNextItab, "FETCH NEXT ITAB"},
};

// A kind without a row prints as INVALID with no number, so the trace does not show which value it
// was.
const Label kSegmentKinds[] = {
    {sp1sk_nil, "NIL"},           {sp1sk_cmd, "CMD"},
    {sp1sk_return, "RETURN"},     {sp1sk_proccall, "PROCCALL"},
    {sp1sk_procreply, "PROCREPLY"}, {SegmentKind_Error, "ERROR"},
};

// The texts are not derived from the enumerator names: FunctionCode_DBProcedureCall prints as
// PROCEDURE CALL. A new row therefore needs its text spelt out.
const Label kFunctionCodes[] = {
    {FunctionCode_Nil, "NIL"},
    {FunctionCode_DDL, "DDL"},
    {FunctionCode_Insert, "INSERT"},
    {FunctionCode_Update, "UPDATE"},
    {FunctionCode_Delete, "DELETE"},
    {FunctionCode_Select, "SELECT"},
    {FunctionCode_SelectForUpdate, "SELECT FOR UPDATE"},
    {FunctionCode_Explain, "EXPLAIN"},
    {FunctionCode_DBProcedureCall, "PROCEDURE CALL"},
    {FunctionCode_DBProcedureCallWithResultSet, "PROCEDURE CALL WITH RESULTSET"},
    {FunctionCode_Fetch, "FETCH"},
    {FunctionCode_Commit, "COMMIT"},
    {FunctionCode_Rollback, "ROLLBACK"},
    {FunctionCode_Savepoint, "SAVEPOINT"},
    {FunctionCode_Connect, "CONNECT"},
    {FunctionCode_WriteLOB, "WRITELOB"},
    {FunctionCode_ReadLOB, "READLOB"},
    {FunctionCode_Ping, "PING"},
    {FunctionCode_Disconnect, "DISCONNECT"},
    {FunctionCode_CloseCursor, "CLOSE CURSOR"},
    {FunctionCode_FindLOB, "FINDLOB"},
    {FunctionCode_KuvoStream, "KUVO STREAM"},
    {FunctionCode_XAStart, "XA START"},
    {FunctionCode_XAJoin, "XA JOIN"},
    {FunctionCode_ItabWrite, "ITAB WRITE"},
};

// Values without a row, such as PartKind_DBConnectInfo (67) or the raw value 52, take the
// INVALID(n) form.
const Label kPartKinds[] = {
    {sp1pk_nil, "NIL"},
    {PartKind_Command, "COMMAND"},
    {PartKind_ResultSet, "RESULTSET"},
    {PartKind_Error, "ERROR"},
    {PartKind_ColumnResultSet, "COLUMN RESULT"},
    {PartKind_StatementID, "STATEMENTID"},
    {PartKind_TransactionID, "TRANSACTION ID"},
    {PartKind_RowsAffected, "ROWSAFFECTED"},
    {PartKind_ResultSetID, "RESULTSETID"},
    {PartKind_TopologyInformation, "TOPOLOGY INFORMATION"},
    {PartKind_TableLocation, "TABLE LOCATION"},
    {PartKind_ReadLOBRequest, "READLOB REQUEST"},
    {PartKind_ReadLOBReply, "READLOB REPLY"},
    {PartKind_Itab_Parameter, "ITAB PARAMETER"},
    {PartKind_Kuvo_IStream, "KUVO INPUT STREAM"},
    {PartKind_Kuvo_OStream, "KUVO OUTPUT STREAM"},
    {PartKind_CommandInfo, "COMMANDINFO"},
    {PartKind_WriteLOBRequest, "WRITELOB REQUEST"},
    {PartKind_ClientContext, "CLIENT CONTEXT"},
    {PartKind_WriteLOBReply, "WRITELOB REPLY"},
    {PartKind_Parameters, "PARAMETERS"},
    {PartKind_Authentication, "AUTHENTICATION"},
    {PartKind_SessionContext, "SESSION CONTEXT"},
    {PartKind_ClientID, "CLIENTID"},
    {PartKind_Profile, "PROFILE"},
    {PartKind_StatementContext, "STATEMENT CONTEXT"},
    {PartKind_PartitionInformation, "PARTITION INFO"},
    {PartKind_OutputParameters, "OUTPUTPARAMETERS"},
    {PartKind_ConnectOptions, "CONNECTOPTIONS"},
    {PartKind_CommitOptions, "COMMITOPTIONS"},
    {PartKind_FetchOptions, "FETCHOPTIONS"},
    {PartKind_FetchSize, "FETCHSIZE"},
    {PartKind_ParameterMetaData, "PARAMETERMETADATA"},
    {PartKind_ResultSetMetadata, "RESULTSETMETADATA"},
    {PartKind_FindLOBRequest, "FINDLOB REQUEST"},
    {PartKind_FindLOBReply, "FINDLOB REPLY"},
    {PartKind_Itab_SHM, "ITAB SHARED MEMORY"},
    {PartKind_Itab_ChunkMetadata, "ITAB CHUNK METADATA"},
    {PartKind_Itab_Metadata, "ITAB METADATA"},
    {PartKind_Itab_ResultChunk, "ITAB RESULT CHUNK"},
    {PartKind_ClientInfo, "CLIENT INFO"},
    {PartKind_StreamData, "STREAM DATA"},
    {PartKind_Bdx_Request_Metadata, "BDX REQUEST METADATA"},
    {PartKind_Bdx_Reply_Metadata, "BDX REPLY METADATA"},
    {PartKind_Batch_Prepare, "BATCH PREPARE"},
    {PartKind_Batch_Execute, "BATCH EXECUTE"},
    {PartKind_TransactionFlags, "TRANSACTION FLAGS"},
    {PartKind_RowSlotImageResultSet, "ROWSLOTIMAGE RESULT"},
    {PartKind_LOBFlags, "LOB FLAGS"},
};

// Row order has no effect on the trace here, since kPartAttributeOrder sets it. Each attribute
// listed there needs a row in this table, because printSet streams the label without testing it
// for null.
const Label kPartAttributes[] = {
    {PartAttr_LastPacket, "LAST_PACKET"},     {PartAttr_NextPacket, "NEXT_PACKET"},
    {PartAttr_FirstPacket, "FIRST_PACKET"},   {PartAttr_Row_not_found, "ROW_NOT_FOUND"},
    {PartAttr_ResultSetClosed, "RESULTSET_CLOSED"},
};

// The same pairing holds with kCommandOptionOrder: an option is printed only when it is listed
// there, and then it must have a row here.
const Label kCommandOptions[] = {
    {sp1co_selfetch_off, "SELFETCH_OFF"},
    {sp1co_no_resultset_close_needed, "NO_RESULTSET_CLOSE"},
    {CommandOption_HOLD_CURSORS_OVER_COMMIT, "HOLD_OVER_COMMIT"},
    {CommandOption_EXECUTE_LOCALLY, "EXECUTE_LOCALLY"},
    {CommandOption_SCROLL_INSENSITIVE, "SCROLLABLE_CURSOR"},
};

// ServiceType___reserved__6 has no row, so it prints as the bare number 6.
const Label kServiceTypes[] = {
    {ServiceType_Other, "OTHER"},         {ServiceType_Coordinator, "COORD"},
    {ServiceType_TextAnalysis, "TEXTPREP"}, {ServiceType_SqlEngine, "SQLENG"},
    {ServiceType_Monitor, "MONITOR"},     {ServiceType_AppServer, "APPSRV"},
    {ServiceType_PlanCompiler, "PLANCOMP"}, {ServiceType_DataIntegration, "DATAINTEG"},
};

// A value outside these rows, for example 7, prints as UNKNOWN(7).
const Label kPartitionMethods[] = {
    {PartitionMethod_None, "NONE"},
    {PartitionMethod_RoundRobin, "ROUNDROBIN"},
    {PartitionMethod_Hash, "HASH"},
};

}  // namespace

// The tables and the lookup are private to this source file; these functions are the way in for
// the templates, whichever stream they are instantiated for.
const char* messageTypeLabel(int value) noexcept { return find(kMessageTypes, value); }
const char* segmentKindLabel(int value) noexcept { return find(kSegmentKinds, value); }
const char* functionCodeLabel(int value) noexcept { return find(kFunctionCodes, value); }
const char* partKindLabel(int value) noexcept { return find(kPartKinds, value); }
// Takes one attribute, not a whole set: the lookup compares for equality and does not split a
// combined value. printSet calls it once for each attribute it finds set.
const char* partAttributeLabel(int bit) noexcept { return find(kPartAttributes, bit); }
const char* commandOptionLabel(int bit) noexcept { return find(kCommandOptions, bit); }
const char* serviceTypeLabel(int value) noexcept { return find(kServiceTypes, value); }
const char* partitionMethodLabel(int value) noexcept { return find(kPartitionMethods, value); }


// The enum overloads are exact matches. Without them an unscoped enum would promote to int and the
// stream would print its bare number.
std::ostream& operator<<(std::ostream& os, MessageTypeEnum value) { return impl::printMessageTypeEnum(os, value); }
std::ostream& operator<<(std::ostream& os, const MessageType& value) { return impl::printMessageType(os, value); }
std::ostream& operator<<(std::ostream& os, SegmentKindEnum value) { return impl::printSegmentKindEnum(os, value); }
// Comes back through the SegmentKindEnum operator above, because printSegmentKind streams the
// converted enum value.
std::ostream& operator<<(std::ostream& os, const SegmentKind& value) { return impl::printSegmentKind(os, value); }
std::ostream& operator<<(std::ostream& os, FunctionCodeEnum value) { return impl::printFunctionCodeEnum(os, value); }
std::ostream& operator<<(std::ostream& os, const FunctionCode& value) { return impl::printFunctionCode(os, value); }
std::ostream& operator<<(std::ostream& os, PartKindEnum value) { return impl::printPartKindEnum(os, value); }
std::ostream& operator<<(std::ostream& os, const PartKind& value) { return impl::printPartKind(os, value); }
std::ostream& operator<<(std::ostream& os, const PartAttributes& value) { return impl::printPartAttributes(os, value); }
std::ostream& operator<<(std::ostream& os, const CommandOptions& value) { return impl::printCommandOptions(os, value); }
std::ostream& operator<<(std::ostream& os, ServiceType value) { return impl::printServiceType(os, value); }
std::ostream& operator<<(std::ostream& os, PartitionMethodEnum value) { return impl::printPartitionMethod(os, value); }

}  // namespace Protocol
}  // namespace Communication
