#pragma once
// The enumerations of the wire format: message types, segment kinds, function
// codes, part kinds, the bit numbers of the small bit sets, option keys and
// the values carried in options and parts.
//
// Every numeric value here is the wire format and is fixed; old and filler
// names are kept because their numbers are occupied. In memory each is a
// 4-byte enumeration over int, so that any value read from a reply is a valid
// value of its type, named or not; on the wire it sits in the container of its
// field (see Containers.hpp and RawLayout.hpp). Trace labels are in
// EnumerationsTrace.hpp.

namespace Communication {
namespace Protocol {

// Request segment byte 13.
enum MessageTypeEnum : int {
  MessageType_Nil = 0,
  sp1m_cmd_lower_bound = 1,
  MessageType_ExecuteDirect = 2,
  MessageType_Prepare = 3,
  MessageType_KuvoStream = 4,
  MessageType_XA_Start = 5,
  MessageType_XA_Join = 6,
  MessageType_XA_Commit = 7,
  MessageType_XA_Rollback = 8,
  MessageType_ExecQidNextItab = 9,
  sp1m_cfill5 = 10,
  sp1m_cmd_upper_bound = 11,
  sp1m_no_cmd_lower_bound = 12,
  MessageType_Execute = 13,
  sp1m_ncfill0 = 14,
  sp1m_putval = 15,
  MessageType_ReadLOB = 16,
  MessageType_WriteLOB = 17,
  MessageType_FindLOB = 18,
  sp1m_ncfill1 = 19,
  sp1m_ncfill2 = 20,
  sp1m_ncfill3 = 21,
  sp1m_ncfill4 = 22,
  sp1m_ncfill5 = 23,
  sp1m_no_cmd_upper_bound = 24,
  MessageType_Ping = 25,
  sp1m_util_lower_bound = 26,
  sp1m_utility = 27,
  sp1m_incopy = 28,
  sp1m_page_transport = 29,
  sp1m_outcopy = 30,
  sp1m_diag_outcopy = 31,
  sp1m_ufill3 = 32,
  sp1m_ufill4 = 33,
  sp1m_ufill5 = 34,
  sp1m_ufill6 = 35,
  sp1m_ufill7 = 36,
  sp1m_util_upper_bound = 37,
  sp1m_specials_lower_bound = 38,
  sp1m_switch = 39,
  sp1m_switchlimit = 40,
  sp1m_buflength = 41,
  sp1m_minbuf = 42,
  sp1m_maxbuf = 43,
  sp1m_state_utility = 44,
  sp1m_get_challenge = 45,
  sp1m_sfill3 = 46,
  sp1m_sfill4 = 47,
  sp1m_sfill5 = 48,
  sp1m_specials_upper_bound = 49,
  sp1m_wait_for_event = 50,
  sp1m_procserv_lower_bound = 51,
  sp1m_procserv_call = 52,
  sp1m_procserv_reply = 53,
  sp1m_procserv_fill1 = 54,
  sp1m_procserv_fill2 = 55,
  sp1m_procserv_fill3 = 56,
  sp1m_procserv_fill4 = 57,
  sp1m_procserv_fill5 = 58,
  sp1m_procserv_upper_bound = 59,
  sp1m_dataagent_lower_bound = 60,
  sp1m_dataagent_command = 61,
  sp1m_dataagent_execute = 62,
  sp1m_dataagent_parse = 63,
  sp1m_dataagent_upper_bound = 64,
  MessageType_Authenticate = 65,
  MessageType_Connect = 66,
  MessageType_Commit = 67,
  MessageType_Rollback = 68,
  MessageType_CloseResultSet = 69,
  MessageType_DropStatementID = 70,
  MessageType_FetchNext = 71,
  MessageType_FetchAbsolute = 72,
  MessageType_FetchRelative = 73,
  MessageType_FetchFirst = 74,
  MessageType_FetchLast = 75,
  MessageType_FetchLastWithRowNo = 76,
  MessageType_Disconnect = 77,
  MessageType_ExecuteItab = 78,
  MessageType_FetchNextItab = 79,
  MessageType_InsertNextItab = 80,
  MessageType_BatchPrepare = 81,
  MessageType_DBConnectInfo = 82,
  MessageType_Last = 83,
};

// Segment byte 12.
enum SegmentKindEnum : int {
  sp1sk_nil = 0,
  sp1sk_cmd = 1,     // every request segment
  sp1sk_return = 2,  // a normal reply segment
  sp1sk_proccall = 3,
  sp1sk_procreply = 4,
  SegmentKind_Error = 5,  // a reply segment that carries an error part
  sp1sk_last_segment_kind = 6,
};

// Reply segment bytes 14-15 (2 bytes, signed): what kind of statement a reply
// answers.
enum FunctionCodeEnum : int {
  FunctionCode_Nil = 0,
  FunctionCode_DDL = 1,
  FunctionCode_Insert = 2,
  FunctionCode_Update = 3,
  FunctionCode_Delete = 4,
  FunctionCode_Select = 5,
  FunctionCode_SelectForUpdate = 6,
  FunctionCode_Explain = 7,
  FunctionCode_DBProcedureCall = 8,
  FunctionCode_DBProcedureCallWithResultSet = 9,
  FunctionCode_Fetch = 10,
  FunctionCode_Commit = 11,
  FunctionCode_Rollback = 12,
  FunctionCode_Savepoint = 13,
  FunctionCode_Connect = 14,
  FunctionCode_WriteLOB = 15,
  FunctionCode_ReadLOB = 16,
  FunctionCode_Ping = 17,
  FunctionCode_Disconnect = 18,
  FunctionCode_CloseCursor = 19,
  FunctionCode_FindLOB = 20,
  FunctionCode_KuvoStream = 21,
  FunctionCode_XAStart = 22,
  FunctionCode_XAJoin = 23,
  FunctionCode_ItabWrite = 24,
  FunctionCode_Last = 25,
};

// Part byte 0. Values 52 and 54 have no name.
enum PartKindEnum : int {
  sp1pk_nil = 0,
  sp1pk_appl_parameter_description = 1,
  sp1pk_columnnames = 2,
  PartKind_Command = 3,
  sp1pk_conv_tables_returned = 4,
  PartKind_ResultSet = 5,
  PartKind_Error = 6,
  sp1pk_getinfo = 7,
  sp1pk_modulname = 8,
  PartKind_ColumnResultSet = 9,
  PartKind_StatementID = 10,
  PartKind_TransactionID = 11,
  PartKind_RowsAffected = 12,
  PartKind_ResultSetID = 13,
  PartKind_ResultSetMetadata_Old_DoNotUse = 14,
  PartKind_TopologyInformation = 15,
  PartKind_TableLocation = 16,
  PartKind_ReadLOBRequest = 17,
  PartKind_ReadLOBReply = 18,
  sp1pk_tablename = 19,
  sp1pk_session_info_returned = 20,
  sp1pk_output_cols_no_parameter = 21,
  sp1pk_key = 22,
  sp1pk_serial = 23,
  PartKind_Itab_Parameter = 24,
  PartKind_Kuvo_IStream = 25,
  PartKind_Kuvo_OStream = 26,
  PartKind_CommandInfo = 27,
  PartKind_WriteLOBRequest = 28,
  PartKind_ClientContext = 29,
  PartKind_WriteLOBReply = 30,
  sp1pk_message_list = 31,
  PartKind_Parameters = 32,
  PartKind_Authentication = 33,
  PartKind_SessionContext = 34,
  PartKind_ClientID = 35,
  sp1pk_outputcolumndescription = 36,
  sp1pk_dataagent_command = 37,
  PartKind_Profile = 38,
  PartKind_StatementContext = 39,
  PartKind_PartitionInformation = 40,
  PartKind_OutputParameters = 41,
  PartKind_ConnectOptions = 42,
  PartKind_CommitOptions = 43,
  PartKind_FetchOptions = 44,
  PartKind_FetchSize = 45,
  PartKind_ParameterMetaData_Old_DoNotUse = 46,
  PartKind_ParameterMetaData = 47,
  PartKind_ResultSetMetadata = 48,
  PartKind_FindLOBRequest = 49,
  PartKind_FindLOBReply = 50,
  PartKind_Itab_SHM = 51,
  PartKind_Itab_ChunkMetadata = 53,
  PartKind_Itab_Metadata = 55,
  PartKind_Itab_ResultChunk = 56,
  PartKind_ClientInfo = 57,
  PartKind_StreamData = 58,
  PartKind_OStream_Result = 59,
  PartKind_Bdx_Request_Metadata = 60,
  PartKind_Bdx_Reply_Metadata = 61,
  PartKind_Batch_Prepare = 62,
  PartKind_Batch_Execute = 63,
  PartKind_TransactionFlags = 64,
  PartKind_RowSlotImageParamMetaData = 65,
  PartKind_RowSlotImageResultSet = 66,
  PartKind_DBConnectInfo = 67,
  PartKind_LOBFlags = 68,
  sp1pk_last_part_kind = 68,
};

// Bit numbers in part byte 1.
enum PartAttributesEnum : int {
  PartAttr_LastPacket = 0,        // the last rows of a result set are in this reply
  PartAttr_NextPacket = 1,        // more rows follow
  PartAttr_FirstPacket = 2,       // the first rows of the result set
  PartAttr_Row_not_found = 3,     // the requested row does not exist
  PartAttr_ResultSetClosed = 4,   // the server closed the result set
  sp1pa_fill5 = 5,
  sp1pa_fill6 = 6,
  sp1pa_fill7 = 7,
};

// Bit numbers in request segment byte 15.
enum CommandOptionEnum : int {
  sp1co_selfetch_off = 0,
  CommandOption_RESERVED_DO_NOT_USE_WAS_SCROLL_INSENSITIVE = 1,
  sp1co_no_resultset_close_needed = 2,
  CommandOption_HOLD_CURSORS_OVER_COMMIT = 3,
  CommandOption_EXECUTE_LOCALLY = 4,
  CommandOption_SCROLL_INSENSITIVE = 5,
  sp1co_not_used5 = 6,
  sp1co_not_used6 = 7,
};

// Bit numbers in reply segment byte 13.
enum ReplySegmentOptionsEnum : int {
  ReplySegmentOption_READ_TRANSACTION = 0,
  ReplySegmentOption_not_used1 = 1,
  ReplySegmentOption_not_used2 = 2,
  ReplySegmentOption_not_used3 = 3,
  ReplySegmentOption_not_used4 = 4,
  ReplySegmentOption_not_used5 = 5,
  ReplySegmentOption_not_used6 = 6,
  ReplySegmentOption_not_used7 = 7,
};

// Bit numbers in packet byte 22.
enum PacketOptionEnum : int {
  PacketOption_followUpPacket = 0,
  PacketOption_not_used1 = 1,
  PacketOption_not_used2 = 2,
  PacketOption_not_used3 = 3,
  PacketOption_not_used4 = 4,
  PacketOption_not_used5 = 5,
  PacketOption_not_used6 = 6,
  PacketOption_not_used7 = 7,
};

// An argument of request segment initialisation; never written to the wire.
enum SQLModeEnum : int {
  sp1sm_nil = 0,
  sp1sm_session_sqlmode = 1,
  sp1sm_internal = 2,
  sp1sm_ansi = 3,
  sp1sm_db2 = 4,
  sp1sm_oracle = 5,
};

enum EndiannessEnum : int {
  Endianness_BigEndian = 0,
  Endianness_LittleEndian = 1,
  Endianness_Last = 2,
};

// Byte 12 of an error entry.
enum ErrorLevelEnum : int {
  ErrorLevel_Warning = 0,
  ErrorLevel_Error = 1,
  ErrorLevel_FatalError = 2,
};

// ---- Option keys: the first byte of every option, one enumeration per
// options part kind. ----

enum ConnectOptionsEnum : int {
  ConnectOption_ConnectionID = 1,
  ConnectOption_CompleteArrayExecution = 2,
  ConnectOption_ClientLocale = 3,
  ConnectOption_SupportsLargeBulkOperations = 4,
  ConnectOption_DistributionEnabled = 5,
  ConnectOption_PrimaryConnectionId = 6,
  ConnectOption_PrimaryConnectionHost = 7,
  ConnectOption_PrimaryConnectionPort = 8,
  ConnectOption_CompleteDatatypeSupport = 9,
  ConnectOption_LargeNumberOfParametersSupport = 10,
  ConnectOption_SystemID = 11,
  ConnectOption_DataFormatVersion = 12,
  ConnectOption_KuvoVarcharMode = 13,
  ConnectOption_SelectForUpdateSupported = 14,
  ConnectOption_ClientDistributionMode = 15,
  ConnectOption_EngineDataFormatVersion = 16,
  ConnectOption_DistributionProtocolVersion = 17,
  ConnectOption_SplitBatchCommands = 18,
  ConnectOption_UseTransactionFlagsOnly = 19,
  ConnectOption_RowSlotImageParameter = 20,
  ConnectOption_IgnoreUnknownParts = 21,
  ConnectOption_TableOutputParameterMetadataSupport = 22,
  ConnectOption_DataFormatVersion2 = 23,
  ConnectOption_ItabParameter = 24,
  ConnectOption_DescribeTableOutputParameter = 25,
  ConnectOption_ColumnarResultSet = 26,
  ConnectOption_ScrollableResultSet = 27,
  ConnectOption_ClientInfoNullValueSupported = 28,
  ConnectOption_AssociatedConnectionID = 29,
  ConnectOption_NonTransactionalPrepare = 30,
  ConnectOption_BdxEnabled = 31,
  ConnectOption_OSUser = 32,
  ConnectOption_RowSlotImageResultSet = 33,
  ConnectOption_Endianness = 34,
  ConnectOption_UpdateTopologyAnwhere = 35,  // spelling is part of the vocabulary
  ConnectOption_EnableArrayType = 36,
  ConnectOption_ImplicitLobStreaming = 37,
  ConnectOption_Last = 38,
};

enum ClientContextOptionsEnum : int {
  ClientContextOption_ClientVersion = 1,
  ClientContextOption_ClientType = 2,
  ClientContextOption_ClientApplicationProgramm = 3,
  ClientContextOption_Last = 4,
};

enum CommitOptionsEnum : int {
  CommitOption_HoldCursorOverCommit = 1,
  CommitOption_Last = 2,
};

enum FetchOptionsEnum : int {
  FetchOption_ResultSetPosition = 1,
  FetchOption_Last = 2,
};

enum TransactionFlagEnum : int {
  TransactionFlag_RolledBack = 0,
  TransactionFlag_Committed = 1,
  TransactionFlag_NewIsolationLevel = 2,
  TransactionFlag_DDLCommitModeChanged = 3,
  TransactionFlag_WriteTransactionStarted = 4,
  TransactionFlag_NoWriteTransactionStarted = 5,
  TransactionFlag_SessionClosingTransactionErrror = 6,  // spelling is part of the vocabulary
  TransactionFlag_Last = 7,
};

enum StatementContextEnum : int {
  StatementContext_StatementSequenceInfo = 1,
  StatementContext_ServerProcessingTime = 2,
  StatementContext_SchemaName = 3,
  StatementContext_Last = 4,
};

enum SessionContextEnum : int {
  SessionContext_PrimaryConnectionID = 1,
  SessionContext_PrimaryHostName = 2,
  SessionContext_PrimaryHostPortNumber = 3,
  SessionContext_AnchorConnectionID = 4,
  SessionContext_AnchorHostName = 5,
  SessionContext_AnchorHostPortNumber = 6,
  SessionContext_Last = 7,
};

// One line of options per host.
enum TopologyInformationEnum : int {
  TopologyInformation_HostName = 1,
  TopologyInformation_HostPortNumber = 2,
  TopologyInformation_TenantName = 3,
  TopologyInformation_LoadFactor = 4,
  TopologyInformation_VolumeID = 5,
  TopologyInformation_IsMaster = 6,
  TopologyInformation_IsCurrentSession = 7,
  TopologyInformation_ServiceType = 8,
  TopologyInformation_NetworkDomain_Deprecated = 9,
  TopologyInformation_IsStandby = 10,
  TopologyInformation_AllIpAdresses_Deprecated = 11,
  TopologyInformation_AllHostNames_Deprecated = 12,
  TopologyInformation_Last = 13,
};

enum DBConnectInfoEnum : int {
  DBConnectInfo_DatabaseName = 1,
  DBConnectInfo_Host = 2,
  DBConnectInfo_Port = 3,
  DBConnectInfo_OnCorrectDatabase = 4,
  DBConnectInfo_Last = 5,
};

enum ProfileElementEnum : int {
  ProfileElement_SendTime = 0,
  ProfileElement_ReceiveTime = 1,
  ProfileElement_Last = 2,
};

enum CommandInfoEnum : int {
  CommandInfo_LineNumber = 1,
  CommandInfo_SourceModul = 2,
  CommandInfo_Last = 3,
};

enum LOBFlagEnum : int {
  LOBFlag_ImplicitStreaming = 0,
  LOBFlag_Last = 1,
};

// ---- Values carried in options and parts ----

enum DataFormatVersionEnum : int {
  DataFormatVersion_Level0 = 0,
  DataFormatVersion_Level1 = 1,
  DataFormatVersion_Level2 = 2,
  DataFormatVersion_Level3 = 3,
  DataFormatVersion_Level4 = 4,
  DataFormatVersion_Level5 = 5,
  DataFormatVersion_Level6 = 6,
  DataFormatVersion_Level7 = 7,
  DataFormatVersion_Last = 8,
};

enum DistributionMode : int {
  DistributionMode_Off = 0,
  DistributionMode_Connection = 1,
  DistributionMode_Statement = 2,
  DistributionMode_Statement_Connection = 3,
};

// Bit numbers of a LOB descriptor's option byte.
enum LOBOptionsTypeEnum : int {
  LOBOptions_NullIndicator = 0,
  LOBOptions_DataIncluded = 1,
  LOBOptions_Last_Data = 2,
  LOBOptions_not_used3 = 3,
  LOBOptions_not_used4 = 4,
  LOBOptions_not_used5 = 5,
  LOBOptions_not_used6 = 6,
  LOBOptions_not_used7 = 7,
};

enum LOBSourceTypeEnum : int {
  LOBSourceType_BLOB = 1,
  LOBSourceType_CLOB = 2,
  LOBSourceType_NCLOB = 3,
};

enum ParameterModeEnum : int {
  ParameterMode_input = 1,
  ParameterMode_inoutput = 2,
  ParameterMode_output = 4,
};

// Bit numbers of the option byte of parameter and column metadata.
enum ParameterOptionEnum : int {
  ParameterOption_Mandatory = 0,
  ParameterOption_Optional = 1,
  ParameterOption_Default = 2,
  ParameterOption_Escape_char = 3,
  ParameterOption_Readonly = 4,
  ParameterOption_Autoincrement = 5,
  ParameterOption_ArrayType = 6,
  ParameterOption_Lastoption = 7,
};

enum PartitionMethodEnum : int {
  PartitionMethod_None = 0,
  PartitionMethod_RoundRobin = 1,
  PartitionMethod_Hash = 2,
};

enum PartitionParameterFunctionEnum : int {
  PartitionParameterFunction_None = 0,
  PartitionParameterFunction_Year = 1,
  PartitionParameterFunction_Month = 2,
};

// Transport of the Bdx request metadata.
enum TransportTypeEnum : int {
  TRANSPORT_SHM = 0,
  TRANSPORT_SOCK = 1,
};

// First byte of a variable-length field.
enum DataLengthIndicator : int {
  DataLengthIndicator_Max1ByteLength = 245,
  DataLengthIndicator_2ByteLength = 246,
  DataLengthIndicator_4ByteLength = 247,
  DataLengthIndicator_DefaultValue = 254,
  DataLengthIndicator_NullValue = 255,
};

// An older set of field indicators; no writer uses them, but their values
// are occupied on the wire.
enum {
  csp1_fi_max_1byte_length = 245,
  csp1_fi_max_length = 249,
  csp1_fi_ignored = 250,
  csp1_fi_special_null = 251,
  csp1_fi_blob_description = 252,
  csp1_fi_default_value = 253,
  csp1_fi_null_value = 254,
  csp1_fi_2byte_length = 255,
};

// The value of TopologyInformation_ServiceType: the kind of server process.
enum ServiceType : int {
  ServiceType_Other = 0,
  ServiceType_Coordinator = 1,
  ServiceType_TextAnalysis = 2,
  ServiceType_SqlEngine = 3,
  ServiceType_Monitor = 4,
  ServiceType_AppServer = 5,
  ServiceType___reserved__6 = 6,
  ServiceType_PlanCompiler = 7,
  ServiceType_DataIntegration = 8,
  ServiceType_Last = 9,
};

}  // namespace Protocol
}  // namespace Communication
