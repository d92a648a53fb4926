#include "Interfaces/TROBIX/impl/errortrace/ErrorData.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"

namespace TROBIX {
namespace internal {

// Message texts are returned to callers as they stand: doubled spaces and the
// repeated "write write" are kept, since applications may compare them.
// Every row carries an SQL state of its failure's class (08 connection, 22
// data, 24 cursor, 25 transaction, 07 and HY wrong calls and the client's
// own failures), so that a caller can sort a failure without knowing the
// native number. The one exception
// is the KUVO stream error: the server receives its state as five zero
// bytes, so it keeps none.
const ErrorData errordata[kErrorDataRows] = {
    {TROBIX_ERR_UNKNOWN, -10899, "HY000", "Unknown error"},
    {TROBIX_ERR_NOT_IMPLEMENTED_SSI, -10808, "0A000", "Feature (%s) not implemented yet in module: %s line: %d"},
    {TROBIX_ERR_WRONG_KERNEL_VERSION_S, -10003, "08001", "Database kernel not supported: %s"},
    {TROBIX_ERR_CONNECTION_DOWN_IIS, -10807, "08S01", "Connection down: [%d] %.*s"},
    {TROBIX_ERR_CONNECTFAILED_INTERNAL_SS, -10709, "08001", "Connection failed (%s:%s)"},
    {TROBIX_ERR_CONNECTFAILED_INTERNAL_SIS, -10709, "08001", "Connection failed (%s:[%d] %s)"},
    {TROBIX_ERR_CONNECTFAILED_WRONGDATAFORMAT_II, -10709, "08001", "Maximum supported data format %d is less than client requested %d"},
    {TROBIX_ERR_INVALID_ISOLATIONLEVEL_I, -10101, "HY024", "Invalid value for ISOLATIONLEVEL (%d)"},
    {TROBIX_ERR_INVALID_XUSERKEY, -10104, "28000", "Invalid value for KEY"},
    {TROBIX_ERR_INVALID_XUSERKEY_S, -10104, "28000", "Invalid value for KEY (%s)"},
    {TROBIX_ERR_SECURE_STORE_ERROR_SIIS, -10757, "HY000", "Secure store error: %s:%d - (%d) %s"},
    {TROBIX_ERR_SESSION_RECONNECTED, -10108, "08S01", "Session has been reconnected."},
    {TROBIX_ERR_CONNECTFAILED_NO_REACHABLE_HOST, -10709, "08001", "Connect failed (no reachable host left)"},
    {TROBIX_ERR_CONNECTFAILED_TIMEOUT, -10709, "08001", "Connect failed (connect timeout expired)"},
    {TROBIX_ERR_CONNECTFAILED_INVALID_SCHEMA_S, -10709, "08001", "Connect failed (invalid current schema %s)"},
    {TROBIX_ERR_CONNECTFAILED_STANDBY_CONNECTED, -10709, "08001", "Connect failed (connected to server that has volume id 0)"},
    {TROBIX_ERR_CONNECTFAILED_DATABASENAME, -10709, "08001", "Connect failed (cannot send database name)"},
    {TROBIX_ERR_SQLCMD_DATA_EXPECTED, -10200, "HY010", "Function sequence error (data for execution expected)"},
    {TROBIX_ERR_SQLCMD_NO_DATA_EXPECTED, -10201, "HY010", "Function sequence error (no data for execution expected)"},
    {TROBIX_ERR_SQLCMD_NOTPREPARED, -10210, "HY010", "Invalid command state (No prepared SQL command)"},
    {TROBIX_ERR_INVALID_PARAMETERINDEX, -10300, "07009", "Invalid parameter index"},
    {TROBIX_ERR_INVALID_PARAMETERINDEX_I, -10300, "07009", "Invalid parameter index %d"},
    {TROBIX_ERR_PARAMETERINDEX_NULL, -10300, "07009", "Invalid parameter index 0"},
    {TROBIX_ERR_INVALID_HOSTTYPE_SI, -10301, "HY003", "Invalid host type (%s) for parameter (%d)"},
    {TROBIX_ERR_PARAMETER_NOT_SET_I, -10304, "07002", "Parameter/Column (%d) not bound."},
    {TROBIX_ERR_NULL_PARAMETERADDR_I, -10305, "HY090", "Parameter (%d) contains null pointer"},
    {TROBIX_ERR_NEGATIVE_BUFFERLEN_II, -10306, "HY090", "Negative buffer length for parameter (%d) not allowed (found %d)"},
    {TROBIX_ERR_INVALID_LENGTHINDICATOR_I, -10307, "HY090", "Invalid length or indicator value for parameter (%d)"},
    {TROBIX_ERR_NOPIECEWISE_DATA_WRITE_I, -10308, "HY019", "Non-character and non-binary data for parameter (%d) for piece wise insert not allowed"},
    {TROBIX_ERR_INVALID_COLUMNINDEX_I, -10310, "07009", "Invalid column index (%d)"},
    {TROBIX_ERR_NONULLDATAAPPEND_I, -10312, "HY020", "Attempt to concatenate to a NULL or DEFAULT value for parameter (%d)"},
    {TROBIX_ERR_PARAMETER_ALREADY_PROCESSED_I, -10313, "HY010", "Requested parameter (%d) was already processed"},
    {TROBIX_ERR_INVALID_PARAMETER_SEQUENCE_I, -10314, "HY010", "Invalid parameter processing sequence, process non-LONG data before parameter (%d)"},
    {TROBIX_ERR_DATA_AT_EXECUTE_NOT_ALLOWED_I, -10316, "HY010", "DATA AT EXECUTE for parameter (%d) not allowed (conflicts with use of LOB parameter)"},
    {TROBIX_ERR_LOB_NOT_ALLOWED_I, -10317, "HY010", "LOB type for parameter (%d) not allowed (conflicts with use of DATA AT EXECUTE parameter)"},
    {TROBIX_ERR_INVALID_LOB, -10318, "HY010", "Invalid LOB object"},
    {TROBIX_ERR_LOB_READONLY_I, -10319, "HY010", "Could not read LOB for parameter/column (%d)"},
    {TROBIX_ERR_LOB_WRITEONLY_I, -10319, "HY010", "Could not write write LOB for parameter/column (%d)"},
    {TROBIX_ERR_LOB_CLOSED_I, -10320, "HY010", "LOB already closed LOB for parameter/column (%d)"},
    {TROBIX_ERR_LOB_CLOSED_TRANSACTION_END, -10320, "HY010", "LOB is closed by transaction end"},
    {TROBIX_ERR_LOB_INVALID_I, -10321, "HY010", "LOB invalidated by a previous error for parameter/column (%d)"},
    {TROBIX_ERR_LOB_NULLDEFAULT_I, -10322, "HY010", "Could not insert LOB. Parameter/column (%d) has a NULL/DEFAULT value"},
    {TROBIX_ERR_NOPIECEWISE_DATA_READ_I, -10323, "HY019", "Non-character and non-binary data for parameter/column (%d) was tried to read piecewise"},
    {TROBIX_ERR_NULL_STREAMHANDLE_I, -10861, "HY010", "Invalid use of null pointer for stream handle in parameter (%d)"},
    {TROBIX_ERR_STREAMHANDLE_NOTFOUND_I, -10324, "HY010", "Stream with id (%d) not found"},
    {TROBIX_ERR_STREAMHANDLE_NOTINPUT_I, -10325, "HY010", "Stream parameter (%d) is not an input parameter (callback missing)"},
    {TROBIX_ERR_STREAMHANDLE_NOTOUTPUT_I, -10325, "HY010", "Stream parameter (%d) is not an output parameter (callback missing)"},
    {TROBIX_ERR_STREAM_ERROR_INPUT_II, -10862, "HY010", "Stream parameter (%d), error (%d) in read procedure"},
    {TROBIX_ERR_STREAM_ERROR_OUTPUT_I, -10862, "HY010", "Stream parameter (%d), error in write procedure"},
    {TROBIX_ERR_STREAM_NO_DATA_I, -10326, "HY010", "No data found for stream (%d), but data was expected"},
    {TROBIX_ERR_NULL_STREAMPARAM_I, -10327, "HY010", "Invalid use of null pointer in stream parameter field of stream descriptor for parameter/column (%d)"},
    {TROBIX_ERR_STREAM_OVERFLOW_III, -10331, "HY010", "Input stream callback buffer overflow for table id %d, allowed %d, written %d bytes."},
    {TROBIX_ERR_STREAM_NO_FUNCTION_I, -10332, "HY010", "No callback function supplied for stream parameter %d."},
    {TROBIX_ERR_UNSUPPORTED_PARAMETERTYPE_I, -10333, "HY004", "Unsupported database type in parameter/column (%d)."},
    {TROBIX_ERR_UNSUPPORTED_PARAMETERTYPE_II, -10333, "HY004", "Unsupported database type in parameter/column (%d), unexpected type (%d)."},
    {TROBIX_ERR_LOB_COPY_WRONG_TYPE_I, -10340, "HY010", "Cannot copy LOB of different types onto each other for parameter (%d)."},
    {TROBIX_ERR_INVALID_LOB_SEARCH_PATTERN, -10342, "HY010", "Invalid or too long LOB search pattern"},
    {TROBIX_ERR_LOB_UNSUPPORTED, -10343, "HY010", "LOB parameter not supported for database procedure"},
    {TROBIX_ERR_LOB_ARRAY_UNSUPPORTED_I, -10345, "HY010", "LOB parameter type unsupported in array commands (parameter %d)"},
    {TROBIX_ERR_STREAM_ERROR, -10346, "", "KUVO stream handling error"},
    {TROBIX_ERR_ONLY_ONE_KUVO_ITAB_SUPPORTED, -10347, "HY010", "Only one KUVO ITAB parameter supported"},
    {TROBIX_ERR_ITAB_CALLBACK_FAILED_S, -10348, "HY010", "KUVO ITAB callback failed (%s)"},
    {TROBIX_ERR_OUTPUT_BUFFER_TOO_SHORT_ISSII, -10401, "22001", "Conversion of parameter/column (%d) would truncate data (from %s to %s, needed %d, supplied %d bytes)"},
    {TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, -10811, "22003", "Numeric overflow for parameter/column (%d) source type %s, target type %s, value '%s'"},
    {TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, -10802, "22018", "Invalid numeric value for parameter/column (%d) source type %s, target type %s"},
    {TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, -10404, "07006", "Conversion not supported for parameter/column (%d), source type %s and target type %s"},
    {TROBIX_ERR_STRING_CONVERSION, -10408, "22021", "Character conversion failed"},
    {TROBIX_ERR_ILLEGAL_DATE_VALUE_I, -10411, "22007", "Illegal DATE value for parameter/column (%d)"},
    {TROBIX_ERR_ILLEGAL_TIME_VALUE_I, -10412, "22007", "Illegal TIME value for parameter/column (%d)"},
    {TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, -10413, "22007", "Illegal TIMESTAMP value for parameter/column (%d)"},
    {TROBIX_ERR_NULL_DECIMAL_INDICATOR_I, -10415, "HY009", "Indicator must not be a null pointer for DECIMAL input value  for parameter/column (%d)"},
    {TROBIX_ERR_DECIMAL_INDICATOR_CORRUPT_I, -10416, "HY090", "Invalid indicator value for DECIMAL input value for  parameter/column (%d)"},
    {TROBIX_ERR_INVALID_DECIMAL_SPECIFICATION_III, -10417, "HY104", "Invalid definition for DECIMAL input value for parameter/column  (%d), specified a DECIMAL(%d, %d)"},
    {TROBIX_ERR_DECIMAL_BUFFER_TOO_SHORT_I, -10418, "HY090", "Buffer for DECIMAL too short for parameter/column (%d)"},
    {TROBIX_ERR_NOT_ASCII_CHARACTERS_I, -10419, "22021", "Character value contains non-ASCII characters (%d)"},
    {TROBIX_ERR_NODATA_AT_INDEX_I, -10426, "HY000", "Internal error: No data available at column (%d)"},
    {TROBIX_ERR_CONVERSION_FAILED_IS, -10427, "22018", "Conversion of parameter/column (%d) to %s failed"},
    {TROBIX_ERR_CONVERSION_FAILED_ISS, -10427, "22018", "Conversion of parameter/column (%d) from data type %s to %s failed"},
    {TROBIX_ERR_CONVERSION_FAILED_ISSS, -10427, "22018", "Conversion of parameter/column (%d) from data type %s to %s failed (%s)"},
    {TROBIX_ERR_CHARACTER_CONVERSION_FAILED_II, -10427, "22018", "Conversion of character parameter (%d) failed with return code %d"},
    {TROBIX_ERR_DECFLOAT_UNSUPPORTED_LENGTH_II, -10428, "HY090", "Unsupported length %d of decimal float parameter/column (%d)"},
    {TROBIX_ERR_ROW_NOT_FOUND, 100, "02000", "Row not found"},
    {TROBIX_ERR_RESULTSET_IS_CLOSED, -10500, "24000", "Result set is closed"},
    {TROBIX_ERR_RESULTSET_IS_CLOSED_TRANSACTIONEND, -10500, "24000", "Result set is closed (transaction end)"},
    {TROBIX_ERR_RESULTSET_IS_CLOSED_FETCHERROR, -10500, "24000", "Result set is closed (error in previous fetch command)"},
    {TROBIX_ERR_RESULTSET_BEFOREFIRST, -10501, "S1109", "Invalid position in resultset: before first row"},
    {TROBIX_ERR_RESULTSET_AFTERLAST, -10502, "S1109", "Invalid position in resultset: after last row"},
    {TROBIX_ERR_RESULTSET_IS_FORWARD_ONLY, -10503, "HY106", "The operation is not allowed for result set type FORWARD_ONLY"},
    {TROBIX_ERR_INVALID_ROWSET_POS_I, -10504, "HY107", "Invalid position (%d) for rowset"},
    {TROBIX_ERR_NO_ERROR_FOR_ROWNUM, -10511, "HY000", "No error available for given row number"},
    {TROBIX_ERR_INVALID_ROWARRAYSIZE, -10856, "HY024", "Invalid row array size 0"},
    {TROBIX_ERR_EXECUTION_ABORTED_PREVIOUS_ERROR, -10512, "HY000", "Row not processed due to previous error"},
    {TROBIX_ERR_INVALID_ROWSETSIZE, -10513, "HY024", "Rowset size must be >= 1"},
    {TROBIX_ERR_SESSION_NOT_CONNECTED, -10821, "08003", "Session not connected"},
    {TROBIX_ERR_EMPTY_SQL_STATEMENT, -10601, "42000", "SQL command is the empty string"},
    {TROBIX_ERR_SQLCMD_RESULTSET, -10603, "07000", "SQL command would generate a result set"},
    {TROBIX_ERR_SQLCMD_OUTPUTPARAM, -10604, "07000", "SQL command contains output parameters"},
    {TROBIX_ERR_ITAB_INVALID_PARAMETER_DATA, -10688, "HY000", "Invalid BDX parameter data"},
    {TROBIX_ERR_ITAB_ASSERTION_ERROR_S, -10689, "HY000", "Assertion in Itab processing : %s"},
    {TROBIX_ERR_ITAB_AMBIGUOUS_COLUMN_REFERCENCE, -10691, "HY000", "selected column (%d) is referenced by more than one itab target field"},
    {TROBIX_ERR_ITAB_INCOMPATIBLE_TYPES, -10692, "07006", "DB type %s (%d) of selected column (%d) and KUVO type %s (%d) of target field (%d) are not compatible"},
    {TROBIX_ERR_ITAB_UNSUPPORTED_INIT_KUVO_TYPE, -10694, "HY000", "Itab target field (%d) defines an unsupported KUVO type %s (%d): initial value creation not possible"},
    {TROBIX_ERR_ITAB_SELECT_ILLEGAL_FUNCTION_CODE, -10695, "HY000", "Illegal function code (%d): itab select on a non query prepared statement is not allowed"},
    {TROBIX_ERR_ITAB_INSERT_ILLEGAL_FUNCTION_CODE, -10696, "HY000", "Illegal function code (%d): itab insert on a non insert prepared statement is not allowed"},
    {TROBIX_ERR_ITAB_INSERT_INITIAL_FIELD, -10697, "HY000", "Illegal initial field (%d): initial fields are not supported in itab insert operations"},
    {TROBIX_ERR_ITAB_INPARAMS_BOUND, -10698, "HY000", "Input parameters must not be bound in this context"},
    {TROBIX_ERR_ITAB_UNSUPPORTED_PROT_VERSION_II, -10699, "HY000", "Unsupported protocol version: major=%d, minor=%d"},
    {TROBIX_ERR_PACKET_EXHAUSTED, -10901, "HY000", "No space left in request packet"},
    {TROBIX_ERR_INVALID_REQUESTPACKET, -10902, "HY000", "Invalid request packet structure"},
    {TROBIX_ERR_MISSINGLONGDATAPART, -10903, "HY000", "Internal Error: LONGDATA part expected"},
    {TROBIX_ERR_INVALID_REPLYPACKET, -10905, "08S01", "Invalid reply packet structure"},
    {TROBIX_ERR_ERROR_LONGDESCRIPTOR, -10907, "HY000", "Internal Error: Long descriptor has error flag set"},
    {TROBIX_ERR_GETVAL_REQUIRED, -10908, "HY000", "Internal Error: GETVAL operation required before data could be read"},
    {TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS, -10910, "HY001", "Internal Error: Unhandled exception %s:%d - (%d) %s"},
    {TROBIX_ERR_MISSING_LOCATOR_ID, -10911, "HY000", "Internal Error: Missing LOB locator id"},
    {TROBIX_ERR_TOO_MANY_LOCATOR_IDS_I, -10912, "HY000", "Internal Error: Too many LOB locator ids found (%d)"},
    {TROBIX_ERR_NO_LOCATOR_ID_FOUND_I, -10913, "HY000", "Internal Error: No LOB locator id found for index (%d)"},
    {TROBIX_ERR_OUTPUTDATA_MISSING, -10914, "HY000", "Data for output parameters missing"},
    {TROBIX_ERR_INVALID_ROWCOUNT_RETURNED_II, -10915, "HY000", "Internal Error: Invalid number of row counts returned (%d, expected %d)"},
    {TROBIX_ERR_UNKNOWN_SERVER_ERROR_MISSING, -10916, "HY000", "Internal Error: Error signalled but no message returned from server"},
    {TROBIX_ERR_INCOMPLETE_RESULT_INFO, -10917, "HY000", "Internal Error: Incomplete result description of multiple result sets received"},
    {TROBIX_ERR_NO_LOB_DATA_RECEIVED_II, -10918, "HY000", "Internal Error: No LOB data received, requested LOB at position %d for %d bytes"},
    {TROBIX_ERR_NO_TRANSID_FOUND, -10919, "25000", "Internal Error: No transaction identifier found"},
    {TROBIX_ERR_INTERNAL_ERROR_S, -10999, "HY001", "Internal Error: %s"},
    {TROBIX_ERR_BEGINTRANS_UNKNOWN_I, -10920, "25000", "Try to start transaction on unknown client connection id %d"},
    {TROBIX_ERR_JOIN_TRANSACTION_TOKEN_INVALID, -10921, "25000", "Internal Error: No valid transaction token to join a distributed transaction"},
    {TROBIX_ERR_INVALID_TRANSACTION_STATE_SIIS, -10922, "25000", "Internal Error: Invalid transaction state: %s:%d - (%d) %s"},
    {TROBIX_ERR_INVALID_TRANSACTION_STATE, -10922, "25000", "Internal Error: Invalid transaction state detected"},
    {TROBIX_ERR_SQLCMD_DATA_EXPECTED_S, -10200, "HY010", "Function sequence error (data for execution expected) in statement: %s"},
    {TROBIX_ERR_CONNECTFAILED_INVALID_PROPERTY_SS, -10709, "08001", "Connect failed (invalid value '%s' for property %s)"},
    {TROBIX_ERR_CONNECTFAILED_PROPERTY_KEY_BLANKS_S, -10709, "08001", "Connect failed (property key '%s' begins or ends with a blank)"},
    {TROBIX_ERR_CONNECTFAILED_NOT_ONE_LANDSCAPE_S, -10709, "08001", "Connect failed (connection targets are not in one landscape: the hosts of '%s' belong to different systems known to this process)"},
    {TROBIX_ERR_CONNECTFAILED_INVALID_ADDRESS_S, -10709, "08001", "Connect failed (invalid address '%s': text after the port)"},
    {TROBIX_ERR_CONNECTFAILED_TIMEOUT_S, -10709, "08001", "Connect failed (connect timeout expired, connecting to %s)"},
    {TROBIX_ERR_CONNECTFAILED_NO_PORT_S, -10709, "08001", "Connect failed (no port in address '%s': an address without a port names no host to try; give host:port)"},
    {TROBIX_ERR_CONNECTFAILED_INVALID_PORT_SSS, -10709, "08001", "Connect failed (invalid port '%s' in address '%s': a port is a number from 1 to 65535%s)"},
};

const ErrorData& ErrorData::get(ErrorCode code) {
  for (const ErrorData& row : errordata) {
    if (row.identifier == code) return row;
  }
  return errordata[0];
}

}  // namespace internal

std::int32_t errorNumber(ErrorCode code) { return internal::ErrorData::get(code).errorcode; }

bool isOverflowNumber(std::int32_t number) {
  // The server's number for a value too large for its column.
  constexpr std::int32_t kServerNumericOverflow = 314;
  static const std::int32_t library = errorNumber(TROBIX_ERR_NUMERIC_OVERFLOW_ISSS);
  return number == kServerNumericOverflow || number == library;
}
}  // namespace TROBIX
