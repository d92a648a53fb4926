// Which subclass of voredede.Error a failure is raised as, by its code, so
// that `except voredede.IntegrityError` catches a duplicate key and
// `except voredede.OperationalError` a lost session. Every class is a
// subclass of Error, so `except voredede.Error` catches all as before.

#include "Interfaces/PythonDBAPI/ErrorKinds.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"

namespace voredede {
namespace {

using K = ErrorKind;
using namespace TROBIX;

// The client library's errors, by their entry in its table of errors: the
// number raised is the table's, and the errors that share a number share
// its class (one error of each number is named). An error missing here is
// a DatabaseError.
struct ErrorKindRow {
  ErrorCode error;
  ErrorKind kind;
};
constexpr ErrorKindRow kLibraryKinds[] = {
    {TROBIX_ERR_INTERNAL_ERROR_S, K::Internal},                   // internal error
    {TROBIX_ERR_INVALID_TRANSACTION_STATE, K::Internal},          // invalid transaction state
    {TROBIX_ERR_JOIN_TRANSACTION_TOKEN_INVALID, K::Internal},     // no transaction token to join
    {TROBIX_ERR_BEGINTRANS_UNKNOWN_I, K::Internal},               // transaction on unknown connection
    {TROBIX_ERR_NO_TRANSID_FOUND, K::Internal},                   // no transaction identifier
    {TROBIX_ERR_NO_LOB_DATA_RECEIVED_II, K::Internal},            // no LOB data received
    {TROBIX_ERR_INCOMPLETE_RESULT_INFO, K::Internal},             // incomplete result description
    {TROBIX_ERR_UNKNOWN_SERVER_ERROR_MISSING, K::Internal},       // error without message
    {TROBIX_ERR_INVALID_ROWCOUNT_RETURNED_II, K::Internal},       // row counts that contradict the rows sent
    {TROBIX_ERR_OUTPUTDATA_MISSING, K::Internal},                 // output data missing
    {TROBIX_ERR_NO_LOCATOR_ID_FOUND_I, K::Internal},              // LOB locator missing
    {TROBIX_ERR_TOO_MANY_LOCATOR_IDS_I, K::Internal},             // too many LOB locators
    {TROBIX_ERR_MISSING_LOCATOR_ID, K::Internal},                 // LOB locator missing
    {TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS, K::Internal},          // unhandled exception
    {TROBIX_ERR_GETVAL_REQUIRED, K::Internal},                    // GETVAL required
    {TROBIX_ERR_ERROR_LONGDESCRIPTOR, K::Internal},               // long descriptor error flag
    {TROBIX_ERR_INVALID_REPLYPACKET, K::Internal},                // invalid reply packet
    {TROBIX_ERR_MISSINGLONGDATAPART, K::Internal},                // LONGDATA part expected
    {TROBIX_ERR_INVALID_REQUESTPACKET, K::Internal},              // invalid request packet
    {TROBIX_ERR_PACKET_EXHAUSTED, K::Internal},                   // request packet full
    {TROBIX_ERR_STREAM_ERROR_INPUT_II, K::Interface},             // stream callback failed
    {TROBIX_ERR_NULL_STREAMHANDLE_I, K::Interface},               // null stream handle
    {TROBIX_ERR_INVALID_ROWARRAYSIZE, K::Interface},              // row array size 0
    {TROBIX_ERR_SESSION_NOT_CONNECTED, K::Operational},           // session not connected
    {TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, K::Data},                  // numeric overflow in a conversion
    {TROBIX_ERR_NOT_IMPLEMENTED_SSI, K::NotSupported},            // feature not implemented
    {TROBIX_ERR_CONNECTION_DOWN_IIS, K::Operational},             // connection down
    {TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, K::Data},              // invalid numeric value
    {TROBIX_ERR_SECURE_STORE_ERROR_SIIS, K::Operational},         // secure store error
    {TROBIX_ERR_CONNECTFAILED_TIMEOUT, K::Operational},           // connect failed, connect time-out
    {TROBIX_ERR_SQLCMD_OUTPUTPARAM, K::Programming},              // statement has output parameters
    {TROBIX_ERR_SQLCMD_RESULTSET, K::Programming},                // statement would make a result set
    {TROBIX_ERR_EMPTY_SQL_STATEMENT, K::Programming},             // empty statement
    {TROBIX_ERR_INVALID_ROWSETSIZE, K::Interface},                // fetch size below 1
    {TROBIX_ERR_EXECUTION_ABORTED_PREVIOUS_ERROR, K::Operational},// row not processed after an earlier error
    {TROBIX_ERR_NO_ERROR_FOR_ROWNUM, K::Internal},                // server failed a row without an error
    {TROBIX_ERR_INVALID_ROWSET_POS_I, K::Interface},              // invalid row set position
    {TROBIX_ERR_RESULTSET_IS_FORWARD_ONLY, K::NotSupported},      // scrolling a forward-only result
    {TROBIX_ERR_RESULTSET_AFTERLAST, K::Interface},               // after the last row
    {TROBIX_ERR_RESULTSET_BEFOREFIRST, K::Interface},             // before the first row
    {TROBIX_ERR_RESULTSET_IS_CLOSED, K::Interface},               // result set closed
    {TROBIX_ERR_DECFLOAT_UNSUPPORTED_LENGTH_II, K::Data},         // decimal float length
    {TROBIX_ERR_CONVERSION_FAILED_IS, K::Data},                   // conversion failed
    {TROBIX_ERR_NODATA_AT_INDEX_I, K::Internal},                  // no data at column
    {TROBIX_ERR_NOT_ASCII_CHARACTERS_I, K::Data},                 // non-ASCII characters
    {TROBIX_ERR_DECIMAL_BUFFER_TOO_SHORT_I, K::Data},             // DECIMAL buffer too short
    {TROBIX_ERR_INVALID_DECIMAL_SPECIFICATION_III, K::Data},      // invalid DECIMAL definition
    {TROBIX_ERR_DECIMAL_INDICATOR_CORRUPT_I, K::Data},            // invalid DECIMAL indicator
    {TROBIX_ERR_NULL_DECIMAL_INDICATOR_I, K::Data},               // null DECIMAL indicator
    {TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, K::Data},              // illegal TIMESTAMP
    {TROBIX_ERR_ILLEGAL_TIME_VALUE_I, K::Data},                   // illegal TIME
    {TROBIX_ERR_ILLEGAL_DATE_VALUE_I, K::Data},                   // illegal DATE
    {TROBIX_ERR_STRING_CONVERSION, K::Data},                      // character conversion failed
    {TROBIX_ERR_CONVERSION_NOT_SUPPORTED_ISS, K::Data},           // conversion between these types not supported
    {TROBIX_ERR_OUTPUT_BUFFER_TOO_SHORT_ISSII, K::Data},          // conversion would truncate
    {TROBIX_ERR_ITAB_CALLBACK_FAILED_S, K::Interface},            // table callback failed
    {TROBIX_ERR_ONLY_ONE_KUVO_ITAB_SUPPORTED, K::NotSupported},    // only one table parameter
    {TROBIX_ERR_LOB_ARRAY_UNSUPPORTED_I, K::NotSupported},        // LOB in array commands
    {TROBIX_ERR_LOB_UNSUPPORTED, K::NotSupported},                // LOB parameter of a procedure
    {TROBIX_ERR_INVALID_LOB_SEARCH_PATTERN, K::Interface},        // LOB search pattern
    {TROBIX_ERR_LOB_COPY_WRONG_TYPE_I, K::Interface},             // LOB copy of another type
    {TROBIX_ERR_UNSUPPORTED_PARAMETERTYPE_I, K::NotSupported},    // unsupported database type
    // Stream callbacks.
    {TROBIX_ERR_STREAM_NO_FUNCTION_I, K::Interface},
    {TROBIX_ERR_STREAM_OVERFLOW_III, K::Interface},
    {TROBIX_ERR_NULL_STREAMPARAM_I, K::Interface},
    {TROBIX_ERR_STREAM_NO_DATA_I, K::Interface},
    {TROBIX_ERR_STREAMHANDLE_NOTINPUT_I, K::Interface},
    {TROBIX_ERR_STREAMHANDLE_NOTFOUND_I, K::Interface},
    // LOB and parameter use.
    {TROBIX_ERR_NOPIECEWISE_DATA_READ_I, K::Interface},
    {TROBIX_ERR_LOB_NULLDEFAULT_I, K::Interface},
    {TROBIX_ERR_LOB_INVALID_I, K::Interface},
    {TROBIX_ERR_LOB_CLOSED_I, K::Interface},
    {TROBIX_ERR_LOB_READONLY_I, K::Interface},
    {TROBIX_ERR_INVALID_LOB, K::Interface},
    {TROBIX_ERR_LOB_NOT_ALLOWED_I, K::Interface},
    {TROBIX_ERR_DATA_AT_EXECUTE_NOT_ALLOWED_I, K::Interface},
    {TROBIX_ERR_INVALID_PARAMETER_SEQUENCE_I, K::Interface},
    {TROBIX_ERR_PARAMETER_ALREADY_PROCESSED_I, K::Interface},
    {TROBIX_ERR_NONULLDATAAPPEND_I, K::Interface},
    {TROBIX_ERR_INVALID_COLUMNINDEX_I, K::Programming},           // invalid column index
    {TROBIX_ERR_NOPIECEWISE_DATA_WRITE_I, K::Interface},
    {TROBIX_ERR_INVALID_LENGTHINDICATOR_I, K::Interface},
    {TROBIX_ERR_NEGATIVE_BUFFERLEN_II, K::Interface},
    {TROBIX_ERR_NULL_PARAMETERADDR_I, K::Interface},
    {TROBIX_ERR_PARAMETER_NOT_SET_I, K::Programming},             // parameter not bound
    {TROBIX_ERR_INVALID_HOSTTYPE_SI, K::Interface},               // invalid host type
    {TROBIX_ERR_INVALID_PARAMETERINDEX, K::Programming},          // invalid parameter index
    // Function sequence errors.
    {TROBIX_ERR_SQLCMD_NOTPREPARED, K::Interface},
    {TROBIX_ERR_SQLCMD_NO_DATA_EXPECTED, K::Interface},
    {TROBIX_ERR_SQLCMD_DATA_EXPECTED, K::Interface},
    {TROBIX_ERR_SESSION_RECONNECTED, K::Operational},             // session reconnected
    {TROBIX_ERR_INVALID_XUSERKEY, K::Interface},                  // invalid secure-store KEY
    {TROBIX_ERR_INVALID_ISOLATIONLEVEL_I, K::Programming},        // invalid isolation level
    {TROBIX_ERR_WRONG_KERNEL_VERSION_S, K::NotSupported},         // server version not supported
    // The error list's own entry for an error lost for lack of memory.
    {TROBIX_ERR_MEMORY_ALLOCATION_FAILED, K::Operational},
};

// The codes no entry of the library's table carries, by number.
struct CodeKind {
  long code;
  ErrorKind kind;
};
constexpr CodeKind kOtherKinds[] = {
    // The module's own failures: arguments and objects used wrongly.
    {0, K::Interface},
    // The server's.
    {3, K::Operational},     // database not found
    {5, K::Programming},     // invalid LOB locator
    {7, K::Programming},     // invalid session id
    {10, K::Operational},    // authentication failed
    {131, K::Operational},   // lock wait time-out
    {139, K::Operational},   // statement cancelled
    {257, K::Programming},   // syntax error
    {259, K::Programming},   // unknown table
    {260, K::Programming},   // unknown column
    {266, K::Data},          // inconsistent data type, invalid number
    {287, K::Integrity},     // NOT NULL violated
    {288, K::Programming},   // name already used
    {301, K::Integrity},     // unique constraint violated
    {314, K::Data},          // numeric overflow
    {328, K::Programming},   // unknown function or procedure
    {414, K::Data},          // value too long
    {461, K::Integrity},     // other constraint violated
    {1281, K::Programming},  // wrong number or types of call parameters
};

constexpr std::size_t kLibraryRows = std::size(kLibraryKinds);
constexpr std::size_t kRows = kLibraryRows + std::size(kOtherKinds);

// Both lists by number, sorted, searched by halves.
struct CodeKinds {
  CodeKind rows[kRows];
};

constexpr CodeKinds sortedCodeKinds() {
  CodeKinds table{};
  for (std::size_t i = 0; i < kLibraryRows; ++i)
    table.rows[i] = {errorNumber(kLibraryKinds[i].error), kLibraryKinds[i].kind};
  for (std::size_t i = 0; i < std::size(kOtherKinds); ++i) table.rows[kLibraryRows + i] = kOtherKinds[i];
  for (std::size_t i = 1; i < kRows; ++i)
    for (std::size_t j = i; j > 0 && table.rows[j - 1].code > table.rows[j].code; --j) {
      const CodeKind kept = table.rows[j - 1];
      table.rows[j - 1] = table.rows[j];
      table.rows[j] = kept;
    }
  return table;
}
constexpr CodeKinds kCodeKinds = sortedCodeKinds();

// A number named twice would have its class decided by the order of the
// rows; an error the library's table has no entry for would read that
// table's first row's number.
constexpr bool eachNumberOnce() {
  for (std::size_t i = 1; i < kRows; ++i)
    if (kCodeKinds.rows[i - 1].code == kCodeKinds.rows[i].code) return false;
  return true;
}
static_assert(eachNumberOnce(), "each code has one class: name one error of each number");
constexpr bool everyErrorHasItsEntry() {
  for (const ErrorKindRow& row : kLibraryKinds)
    if (internal::rowOf(row.error).identifier != row.error) return false;
  return true;
}
static_assert(everyErrorHasItsEntry(), "every error named has an entry in the library's table");

}  // namespace

ErrorKind errorKindOf(long code) {
  const CodeKind* end = std::end(kCodeKinds.rows);
  const CodeKind* at = std::lower_bound(std::begin(kCodeKinds.rows), end, code,
                                        [](const CodeKind& entry, long c) { return entry.code < c; });
  return at != end && at->code == code ? at->kind : ErrorKind::Database;
}

}  // namespace voredede
