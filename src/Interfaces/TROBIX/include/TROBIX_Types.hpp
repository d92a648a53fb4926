#pragma once
// The scalar types, enumerations and plain structures of the exported
// interface. Self-contained: a native program includes it (through
// TROBIX.hpp) without anything else of the library, and the library's own
// code includes it so that both sides see one definition.

#include <cstddef>
#include <cstdint>

typedef std::int8_t TROBIX_Int1;
typedef std::int16_t TROBIX_Int2;
typedef std::int32_t TROBIX_Int4;
typedef std::int64_t TROBIX_Int8;
typedef TROBIX_Int4 TROBIX_Int;
typedef std::uint16_t TROBIX_UInt2;
typedef std::uint32_t TROBIX_UInt4;
typedef std::uint64_t TROBIX_UInt8;
typedef std::uint64_t TROBIX_size_t;
typedef bool TROBIX_Bool;

// A byte or character length; -3 marks a zero-terminated text, -4 a length
// that cannot be told, -1 a null value.
typedef TROBIX_Int8 TROBIX_Length;

// Inside the library a dropped result code does not compile: its build
// defines TROBIX_CHECK_RESULTS (cmake/Component.cmake, the shared library
// and the Python module). A native program, the tests and the test tooling
// include the header without it and see the plain enum.
#if defined(TROBIX_CHECK_RESULTS)
#define TROBIX_CHECKED_RESULT [[nodiscard]]
#else
#define TROBIX_CHECKED_RESULT
#endif

enum TROBIX_CHECKED_RESULT TROBIX_Retcode {
  TROBIX_OK = 0,
  TROBIX_NOT_OK = 1,
  TROBIX_DATA_TRUNC = 2,
  TROBIX_OVERFLOW = 3,
  TROBIX_SUCCESS_WITH_INFO = 4,
  TROBIX_BUFFER_FULL = 5,
  TROBIX_NEED_DATA = 99,
  TROBIX_NO_DATA_FOUND = 100,
  TROBIX_INVALID_OBJECT = -10909,
};

struct TROBIX_StringEncodingType {
  enum Encoding : std::int32_t {
    Unknown = 0,
    Ascii = 1,
    UCS2 = 2,
    UCS2BE = 2,
    UCS2Swapped = 3,
    UCS2LE = 3,
    UTF8 = 4,
    CESU8 = 5,
    UTF16BE = 6,
    UTF16LE = 7,
    UCS4BE = 8,
    UCS4LE = 9,
  };
};
typedef TROBIX_StringEncodingType::Encoding TROBIX_StringEncoding;

enum TROBIX_HostType : std::int32_t {
  TROBIX_HOSTTYPE_MIN = 0,
  TROBIX_HOSTTYPE_PARAMETER_NOTSET = 0,
  TROBIX_HOSTTYPE_BINARY = 1,
  TROBIX_HOSTTYPE_ASCII = 2,
  TROBIX_HOSTTYPE_UTF8 = 4,
  TROBIX_HOSTTYPE_UINT1 = 5,
  TROBIX_HOSTTYPE_INT1 = 6,
  TROBIX_HOSTTYPE_UINT2 = 7,
  TROBIX_HOSTTYPE_INT2 = 8,
  TROBIX_HOSTTYPE_UINT4 = 9,
  TROBIX_HOSTTYPE_INT4 = 10,
  TROBIX_HOSTTYPE_UINT8 = 11,
  TROBIX_HOSTTYPE_INT8 = 12,
  TROBIX_HOSTTYPE_DOUBLE = 13,
  TROBIX_HOSTTYPE_FLOAT = 14,
  TROBIX_HOSTTYPE_ODBCDATE = 15,
  TROBIX_HOSTTYPE_ODBCTIME = 16,
  TROBIX_HOSTTYPE_ODBCTIMESTAMP = 17,
  TROBIX_HOSTTYPE_ODBCNUMERIC = 18,
  TROBIX_HOSTTYPE_GUID = 19,
  TROBIX_HOSTTYPE_UCS2 = 20,
  TROBIX_HOSTTYPE_UCS2_BE = 20,
  TROBIX_HOSTTYPE_UCS2_SWAPPED = 21,
  TROBIX_HOSTTYPE_UCS2_LE = 21,
  TROBIX_HOSTTYPE_UCS2_NATIVE = 21,
  TROBIX_HOSTTYPE_BLOB = 22,
  TROBIX_HOSTTYPE_ASCII_LOB = 23,
  TROBIX_HOSTTYPE_ASCII_CLOB = 23,
  TROBIX_HOSTTYPE_UTF8_LOB = 24,
  TROBIX_HOSTTYPE_UTF8_CLOB = 24,
  TROBIX_HOSTTYPE_UCS2_LOB = 25,
  TROBIX_HOSTTYPE_UCS2_CLOB = 25,
  TROBIX_HOSTTYPE_UCS2_BE_CLOB = 25,
  TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB = 26,
  TROBIX_HOSTTYPE_UCS2_SWAPPED_CLOB = 26,
  TROBIX_HOSTTYPE_UCS2_LE_CLOB = 26,
  TROBIX_HOSTTYPE_UCS2_NATIVE_LOB = 26,
  TROBIX_HOSTTYPE_UCS2_NATIVE_CLOB = 26,
  TROBIX_HOSTTYPE_STREAM = 27,
  TROBIX_HOSTTYPE_RAWHEX = 28,
  TROBIX_HOSTTYPE_DECIMAL = 29,
  TROBIX_HOSTTYPE_QIV_PACKED_8_3 = 30,
  TROBIX_HOSTTYPE_QIV_PACKED_15_3 = 31,
  TROBIX_HOSTTYPE_QIV_TIMESTAMP = 32,
  TROBIX_HOSTTYPE_QIV_ASCII = 33,
  TROBIX_HOSTTYPE_DECFLOAT = 34,
  TROBIX_HOSTTYPE_DECFLOAT_IBM = 34,
  TROBIX_HOSTTYPE_UTF16_BE = 35,
  TROBIX_HOSTTYPE_UTF16_LE = 36,
  TROBIX_HOSTTYPE_CESU8 = 37,
  TROBIX_HOSTTYPE_UTF16_BE_CLOB = 38,
  TROBIX_HOSTTYPE_UTF16_LE_CLOB = 39,
  TROBIX_HOSTTYPE_CESU8_CLOB = 40,
  TROBIX_HOSTTYPE_UCS4_BE = 41,
  TROBIX_HOSTTYPE_UCS4_LE = 42,
  TROBIX_HOSTTYPE_UCS4_NATIVE = 42,
  TROBIX_HOSTTYPE_DECFLOAT_INTEL = 43,
  TROBIX_HOSTTYPE_KUVO_ITAB = 44,
  TROBIX_HOSTTYPE_USERDEFINED = 100,
  TROBIX_HOSTTYPE_MAX = 100,
};

// The values 0-35, 51-55, 61-64, 74 and 75 equal the wire type codes of the
// same names; 77 and 80 mean other things on the wire.
enum TROBIX_SQLType : std::int32_t {
  TROBIX_SQLTYPE_MIN = 0,
  TROBIX_SQLTYPE_NULL = 0,
  TROBIX_SQLTYPE_TINYINT = 1,
  TROBIX_SQLTYPE_SMALLINT = 2,
  TROBIX_SQLTYPE_INT = 3,
  TROBIX_SQLTYPE_INTEGER = 3,
  TROBIX_SQLTYPE_BIGINT = 4,
  TROBIX_SQLTYPE_DECIMAL = 5,
  TROBIX_SQLTYPE_FIXED = 5,
  TROBIX_SQLTYPE_REAL = 6,
  TROBIX_SQLTYPE_DOUBLE = 7,
  TROBIX_SQLTYPE_VFLOAT = 7,
  TROBIX_SQLTYPE_FLOAT = 7,
  TROBIX_SQLTYPE_CHAR = 8,
  TROBIX_SQLTYPE_CHA = 8,
  TROBIX_SQLTYPE_VARCHAR1 = 9,
  TROBIX_SQLTYPE_NCHAR = 10,
  TROBIX_SQLTYPE_UNICODE = 10,
  TROBIX_SQLTYPE_NVARCHAR = 11,
  TROBIX_SQLTYPE_BINARY = 12,
  TROBIX_SQLTYPE_CHB = 12,
  TROBIX_SQLTYPE_VARBINARY = 13,
  TROBIX_SQLTYPE_DATE = 14,
  TROBIX_SQLTYPE_TIME = 15,
  TROBIX_SQLTYPE_TIMESTAMP = 16,
  TROBIX_SQLTYPE_TIME_TZ = 17,
  TROBIX_SQLTYPE_TIME_LTZ = 18,
  TROBIX_SQLTYPE_TIMESTAMP_TZ = 19,
  TROBIX_SQLTYPE_TIMESTAMP_LTZ = 20,
  TROBIX_SQLTYPE_INTERVAL_YM = 21,
  TROBIX_SQLTYPE_INTERVAL_DS = 22,
  TROBIX_SQLTYPE_ROWID = 23,
  TROBIX_SQLTYPE_UROWID = 24,
  TROBIX_SQLTYPE_CLOB = 25,
  TROBIX_SQLTYPE_STRA = 25,
  TROBIX_SQLTYPE_LONGA = 25,
  TROBIX_SQLTYPE_NCLOB = 26,
  TROBIX_SQLTYPE_STRUNI = 26,
  TROBIX_SQLTYPE_LONGUNI = 26,
  TROBIX_SQLTYPE_BLOB = 27,
  TROBIX_SQLTYPE_STRB = 27,
  TROBIX_SQLTYPE_LONGB = 27,
  TROBIX_SQLTYPE_BOOLEAN = 28,
  TROBIX_SQLTYPE_STRING = 29,
  TROBIX_SQLTYPE_VARCHARA = 29,
  TROBIX_SQLTYPE_NSTRING = 30,
  TROBIX_SQLTYPE_VARCHARUNI = 30,
  TROBIX_SQLTYPE_LOCATOR = 31,
  TROBIX_SQLTYPE_NLOCATOR = 32,
  TROBIX_SQLTYPE_BSTRING = 33,
  TROBIX_SQLTYPE_VARCHARB = 33,
  TROBIX_SQLTYPE_DECIMAL_DIGIT_ARRAY = 34,
  TROBIX_SQLTYPE_VARCHAR2 = 35,
  TROBIX_SQLTYPE_VARCHAR3 = 36,
  TROBIX_SQLTYPE_NVARCHAR3 = 37,
  TROBIX_SQLTYPE_VARBINARY3 = 38,
  TROBIX_SQLTYPE_VARGROUP = 39,
  TROBIX_SQLTYPE_TINYINT_NOTNULL = 40,
  TROBIX_SQLTYPE_SMALLINT_NOTNULL = 41,
  TROBIX_SQLTYPE_INT_NOTNULL = 42,
  TROBIX_SQLTYPE_BIGINT_NOTNULL = 43,
  TROBIX_SQLTYPE_ARGUMENT = 44,
  TROBIX_SQLTYPE_TEXT = 51,
  TROBIX_SQLTYPE_SHORTTEXT = 52,
  TROBIX_SQLTYPE_BINTEXT = 53,
  TROBIX_SQLTYPE_ALPHANUM = 55,
  TROBIX_SQLTYPE_LONGDATE = 61,
  TROBIX_SQLTYPE_SECONDDATE = 62,
  TROBIX_SQLTYPE_DAYDATE = 63,
  TROBIX_SQLTYPE_SECONDTIME = 64,
  TROBIX_SQLTYPE_ST_GEOMETRY = 74,
  TROBIX_SQLTYPE_ST_POINT = 75,
  TROBIX_SQLTYPE_MAX = 76,
  TROBIX_SQLTYPE_CHE = 77,
  TROBIX_SQLTYPE_STRE = 78,
  TROBIX_SQLTYPE_STRDB = 79,
  TROBIX_SQLTYPE_UNKNOWN = 80,
  TROBIX_SQLTYPE_NUMBER = 81,
  TROBIX_SQLTYPE_NONUMBER = 82,
  TROBIX_SQLTYPE_DURATION = 83,
  TROBIX_SQLTYPE_DBYTEEBCDIC = 84,
  TROBIX_SQLTYPE_LONGE = 85,
  TROBIX_SQLTYPE_LONGDB = 86,
  TROBIX_SQLTYPE_DTFILLER1 = 87,
  TROBIX_SQLTYPE_DTFILLER2 = 88,
  TROBIX_SQLTYPE_DTFILLER3 = 89,
  TROBIX_SQLTYPE_VOID = 90,
  TROBIX_SQLTYPE_DTFILLER4 = 91,
  TROBIX_SQLTYPE_VARCHARE = 92,
  TROBIX_SQLTYPE_UDT = 93,
  TROBIX_SQLTYPE_KUVOTABHANDLE = 94,
  TROBIX_SQLTYPE_DWYDE = 95,
};

// ODBC structures in their published layouts (packed as the ODBC headers
// declare them: 2-byte fields, no padding beyond natural alignment).
struct tagDATE_STRUCT {
  std::int16_t year;
  std::uint16_t month;
  std::uint16_t day;
};
typedef tagDATE_STRUCT SQL_DATE_STRUCT;
struct tagSQL_TIME_STRUCT {
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
};
typedef tagSQL_TIME_STRUCT SQL_TIME_STRUCT;
struct tagSQL_TIMESTAMP_STRUCT {
  std::int16_t year;
  std::uint16_t month;
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint32_t fraction;
};
typedef tagSQL_TIMESTAMP_STRUCT SQL_TIMESTAMP_STRUCT;
struct tagSQL_NUMERIC_STRUCT {
  unsigned char precision;
  signed char scale;
  unsigned char sign;  // 1 positive, 0 negative
  unsigned char val[16];  // little-endian magnitude
};
typedef tagSQL_NUMERIC_STRUCT SQL_NUMERIC_STRUCT;

enum TROBIX_SQLWarningCode {
  TROBIX_SQLWARNING_DATA_TRUNCATED = 1,
  TROBIX_SQLWARNING_MAX = 2,
};

enum TROBIX_SQLMode {
  TROBIX_INTERNAL = 2,
  TROBIX_ANSI = 3,
  TROBIX_DB2 = 4,
  TROBIX_ORACLE = 5,
  TROBIX_ZEMKALO = 6,
};

// One entry of a statement's row status array: a count of 0 or more, or one
// of these. Wire replies use -2 and -3 the other way round.
enum TROBIX_Rowstatus : int {
  TROBIX_EXECUTE_FAILED = -2,
  TROBIX_SUCCESS_NO_INFO = -3,
  TROBIX_DELETED = -4,
  TROBIX_UPDATED = -5,
  TROBIX_NOROW = -6,
  TROBIX_ADDED = -7,
  TROBIX_ROW_IGNORE = -8,
};

enum TROBIX_ProfileCountValues {
  TROBIX_ALLOCATECOUNT = 0,
  TROBIX_DEALLOCATECOUNT = 1,
  TROBIX_CONNECTIONCOUNT = 2,
  TROBIX_COMMITCOUNT = 3,
  TROBIX_ROLLBACKCOUNT = 4,
  TROBIX_SETISOLATIONCOUNT = 5,
  TROBIX_SENDCOUNT = 6,
  TROBIX_SENDSIZE = 7,
  TROBIX_RECEIVESIZE = 8,
  TROBIX_CANCELCOUNT = 9,
  TROBIX_STATEMENTCOUNT = 10,
  TROBIX_PREPAREDSTATEMENTCOUNT = 11,
  TROBIX_NOTSELECTFETCHOPTIMIZED = 12,
  TROBIX_DROPPARSEIDCOUNT = 13,
  TROBIX_DROPCURSORCOUNT = 14,
  TROBIX_DROPLONGDESCCOUNT = 15,
  TROBIX_PREPARECOUNT = 16,
  TROBIX_PARSEINFOHITCOUNT = 17,
  TROBIX_PARSINFOMISSCOUNT = 18,
  TROBIX_PARSEAGAINCOUNT = 19,
  TROBIX_PARSEINFOSQUEEZECOUNT = 20,
  TROBIX_EXECUTECOUNT = 21,
  TROBIX_INSERTCOUNT = 22,
  TROBIX_UPDATECOUNT = 23,
  TROBIX_SELECTCOUNT = 24,
  TROBIX_CALLDBPROCEDURECOUNT = 25,
  TROBIX_DELETECOUNT = 26,
  TROBIX_FETCHCOUNT = 27,
  TROBIX_SQLERRORCOUNT = 28,
  TROBIX_ROWNOTFOUNDCOUNT = 29,
  TROBIX_FETCHROWCOUNT = 30,
  TROBIX_DATAREADSIZE = 31,
  TROBIX_DATAWRITESIZE = 32,
  TROBIX_LONGDATAREADSIZE = 33,
  TROBIX_LONGDATAWRITESIZE = 34,
  TROBIX_DISTRIBUTEDTRANSCOUNT = 35,
  TROBIX_PROFILE_MAX = 36,
};

// A caller-supplied trace sink: receives a piece of trace text and its length
// in bytes. It may be called from several threads at once.
typedef void (*TROBIX_Tracewriter)(const char* text, std::size_t length);

// The bulk table transfer versions a client offers.
struct TROBIX_VersionIdRange {
  std::int16_t major;
  std::int16_t minorMin;
  std::int16_t minorMax;
};
struct TROBIX_VersionIdRanges {
  TROBIX_VersionIdRange* versionIdRanges;
  std::uint32_t count;
};

// The host structures a Kuvo program fills to exchange whole internal tables
// with the database. They travel as byte images of the caller's memory, so
// every size and offset below is fixed. Kuvo character data is UCS-2 in host
// (little-endian) order.
// One field of a table line.
struct TROBIX_FieldDescriptor {
  bool is_box;
  std::int8_t kuvo_type;  // compared as unsigned byte
  std::uint16_t dec;
  std::uint32_t fsize;
  std::uint32_t offset;  // within the table line
  std::int32_t col_pos;  // 0-based column or parameter; negative: an initial field
};

struct TROBIX_ItabDescriptor {
  std::uint32_t lsize;
  std::uint32_t bsize;
  std::uint64_t initial_bref;
  std::uint64_t initial_sref;
  std::uint64_t initial_xsref;
  TROBIX_FieldDescriptor* flist;
  std::uint16_t fcnt;
};

// The caller's area: shmSize bytes at shmPtr + shmOffset.
struct TROBIX_ShmDescriptor {
  std::int32_t shmId;
  unsigned char* shmPtr;
  std::uint64_t shmOffset;
  std::uint64_t shmSize;
  std::int32_t shmInstanceId;
};

// The header at the start of the area; offsets count from the area's start.
struct TROBIX_ItabChunkMetadata {
  std::uint32_t row_cnt;
  bool box_complete;
  bool string_complete;
  std::uint16_t reserved;
  std::uint64_t table_seg_offset;
  std::uint64_t table_seg_size;
  std::uint64_t string_seg_offset;
  std::uint64_t string_seg_size;
  std::uint64_t string_total_size;
  std::uint64_t box_seg_offset;
  std::uint64_t box_seg_size;
};

struct TROBIX_KUVO_ITAB;
typedef TROBIX_Retcode (*TROBIX_WriteItabChunkFunction)(std::int32_t parameterIndex, TROBIX_KUVO_ITAB* itab,
                                                        char* errorText, std::size_t errorTextSize);
typedef TROBIX_Retcode (*TROBIX_ReadItabChunkFunction)(std::int32_t parameterIndex, TROBIX_KUVO_ITAB* itab,
                                                       TROBIX_ItabChunkMetadata* chunk, char* errorText,
                                                       std::size_t errorTextSize);

// The host variable of a statement parameter that carries a whole table.
struct TROBIX_KUVO_ITAB {
  std::int16_t major;
  std::int16_t minor;
  TROBIX_ItabDescriptor* itabDescriptor;
  TROBIX_ShmDescriptor* memoryDescriptor;
  void* userData;
  bool tableComplete;
  union {
    TROBIX_WriteItabChunkFunction writeChunk;
    TROBIX_ReadItabChunkFunction readChunk;
  } callback;
};

// The host structures of a Kuvo stream parameter (host type
// TROBIX_HOSTTYPE_STREAM): the application binds an SQLStreamDesc, and the
// server reads the table's rows through ReadProc and delivers rows through
// WriteProc while the procedure call executes. The table handle travels as
// a byte image of its first 20 + 8 * colCount bytes, so every size and
// offset below is fixed; the client reads only rowSize, colCount and
// KuvoTabId.
typedef std::int32_t QivTypeInt4;

struct QivTypeKuvoColDesc {
  std::uint8_t inout;
  std::uint8_t kuvo_type;
  std::uint16_t dec;
  std::uint16_t length;
  std::uint16_t offset;
};

struct QivTypeKuvoTabHandle {
  std::uint16_t rowSize;   // bytes of one row
  std::uint16_t colCount;  // descriptors in use, at most 256
  QivTypeInt4 rowCount;
  QivTypeInt4 KuvoTabId;  // the id the server's stream requests name
  QivTypeKuvoColDesc colDesc[256];
};

struct QivTypeStreamMemberDesc {
  std::uint8_t inout;
  std::uint8_t memberType;
  std::uint16_t dec;
  std::uint16_t length;
  std::uint16_t offset;
};

struct QivTypeStreamHandle {
  std::uint16_t size;
  std::uint16_t memberCount;
  QivTypeInt4 filler;
  QivTypeInt4 KuvoTabId;
  QivTypeStreamMemberDesc colDesc[256];
};

// The struct tags below are the names the bulk-table stream interface has
// always published, and programs name them: they stay, and clang's warning
// about names with a leading underscore is silenced for them alone.
#if defined(__clang__)
#if __has_warning("-Wreserved-identifier")
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreserved-identifier"
#define TROBIX_RESERVED_TAGS_PUSHED
#endif
#endif
typedef struct _KuvoTab {
  void* nilPointer;
  QivTypeKuvoTabHandle hKuvoTab;
} KuvoTabStruct;

typedef struct _Stream {
  void* nilPointer;
  QivTypeStreamHandle hStream;
} StreamStruct;

// Two views of the same bytes.
typedef union _SQL_LC_StreamParm {
  KuvoTabStruct KuvoTab;
  StreamStruct Stream;
} SQL_LC_StreamParm;

// Fills `buffer` (`size` bytes) with rows: *written receives their byte
// length (0 on entry), *rows the rows asked for on entry (-2: RESET, start
// over) and the rows written on return; `mask` is the request's mask or
// null. Returns 0, 100 when these are the last rows, anything else for an
// error.
typedef int (*SQLStreamReadProc)(SQL_LC_StreamParm* streamParam, void* buffer, int size, int* written, int* rows,
                                 const void* mask);
// Takes `rows` rows (-2: RESET) of `length` bytes; must return 0.
typedef int (*SQLStreamWriteProc)(SQL_LC_StreamParm* streamParam, const void* data, int rows, int length,
                                  const void* mask);

// The data of a stream parameter; a callback is null when the table does
// not flow that way. Everything must stay valid until the execute returns.
typedef struct _SQLStreamDesc {
  SQLStreamReadProc ReadProc;
  SQLStreamWriteProc WriteProc;
  SQL_LC_StreamParm* StreamParam;
} SQLStreamDesc;
#if defined(TROBIX_RESERVED_TAGS_PUSHED)
#pragma clang diagnostic pop
#undef TROBIX_RESERVED_TAGS_PUSHED
#endif
