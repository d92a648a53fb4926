/*
 * Defines the error codes and trace topics of the unified table and the functions that raise the
 * data buffer's errors. Each raising function takes a code from its accessor, binds the values
 * named between dollar signs in the message text and throws through viz::tThrow. Corrupt data is
 * also traced before the throw, with the same text that goes into the exception. The topics are
 * plain globals which a static object defined after them registers at load time, so the order of
 * these definitions matters.
 */
#include "UnifiedTable/impl/DataBufferErrors.hpp"

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "UnifiedTable/UnifiedTableErrors.hpp"
#include "viz/base/error_code.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/message_argument.hpp"

// Expands to an accessor function that holds its code in a function-local static. The code is
// built on the first call, so other static initialisers may use it whatever order the modules
// start in. The name stored in the code is the bare NAME, without the UnifiedTable__ prefix of the
// function.
#define UNIFIEDTABLE_ERROR_CODE(NAME, NUMBER, TEXT)                  \
  const viz::error_code& UnifiedTable__##NAME() {                    \
    static const viz::impl::ErrorCodeImpl code(NUMBER, TEXT, #NAME); \
    return code;                                                     \
  }

UNIFIEDTABLE_ERROR_CODE(ERR_UT_BUFFER_TOO_SMALL, 6010002, "Data buffer too small")
UNIFIEDTABLE_ERROR_CODE(ERR_UT_COLUMN_OUT_OF_RANGE, 6010005,
                        "Column index $idx$ does not exist or is not visible in container $cont$")
UNIFIEDTABLE_ERROR_CODE(ERR_UT_COLUMN_IDX_OUT_OF_RANGE, 6010029, "Column Index $idx$ is out of range")
UNIFIEDTABLE_ERROR_CODE(ERR_UT_DEST_BUFFER_TOO_SMALL, 6010031,
                        "The destination buffer size $dest$ is too small, required $req$ bytes")
UNIFIEDTABLE_ERROR_CODE(ERR_UT_WRONG_ALIGNMENT, 6010032, "Wrong memory alignment, expected $expected$ byte alignment")
UNIFIEDTABLE_ERROR_CODE(ERR_UT_RESULTSIZE_OVERFLOW, 6010081, "Result size too large for 32 bits.")
UNIFIEDTABLE_ERROR_CODE(ERR_UT_DATABUFFER_CORRUPT_DATA, 6010088, "Buffer data inconsistency detected: $details$.")

#undef UNIFIEDTABLE_ERROR_CODE

Diagnose::TraceTopic TRACE_UNITAB = Diagnose::makeTraceTopic("UniTab", "Unified Table");
Diagnose::TraceTopic TRACE_PAGEDDICT = Diagnose::makeTraceTopic("PagedDict", "Paged Dictionary");
Diagnose::TraceTopic TRACE_DELTADICT = Diagnose::makeTraceTopic("DeltaDict", "Delta Dictionary");
Diagnose::TraceTopic TRACE_UNITABMVCC = Diagnose::makeTraceTopic("UniTabMVCC", "Unified Table MVCC");
Diagnose::TraceTopic TRACE_UNITABNBIT = Diagnose::makeTraceTopic("UniTabNbit", "Unified Table Nbit");
Diagnose::TraceTopic TRACE_UNITABDATA = Diagnose::makeTraceTopic("UniTabData", "Unified Table Data");
Diagnose::TraceTopic TRACE_UTMOVESUPPORT = Diagnose::makeTraceTopic("UTMoveSupport", "UT Move Support");
Diagnose::TraceTopic TRACE_ROWID = Diagnose::makeTraceTopic("RowID", "RowID Handling");
Diagnose::TraceTopic TRACE_UNITABREDO = Diagnose::makeTraceTopic("UniTabRedo", "Unified Table Redo");
Diagnose::TraceTopic TRACE_UTREADER = Diagnose::makeTraceTopic("UTReader", "Unified Table Reader");

namespace {

// Registers the topics while the module's static objects are built.
class UnifiedTableTraceInitializer {
 public:
  UnifiedTableTraceInitializer() {
    TRACE_UNITAB.init();
    TRACE_PAGEDDICT.init();
    TRACE_DELTADICT.init();
    TRACE_UNITABMVCC.init();
    TRACE_UNITABNBIT.init();
    TRACE_UNITABDATA.init();
    TRACE_UTMOVESUPPORT.init();
    TRACE_ROWID.init();
    TRACE_UNITABREDO.init();
    TRACE_UTREADER.init();
  }
};
// Must stay below the topics: objects of one source file are initialised in the order of their
// definition, and the constructor calls init() on topics that have to be constructed by then.
const UnifiedTableTraceInitializer kUnifiedTableTraceInstance;

}  // namespace

namespace UnifiedTable {
namespace impl {

// The results are string literals, so callers may keep the pointer. The switch has no default
// branch, which lets a compiler warn when a new enumerator lacks a text. The texts carry no final
// full stop because the message of ERR_UT_DATABUFFER_CORRUPT_DATA adds one.
const char* toString(EDataBufferCorruptData kind) {
  switch (kind) {
    case edbcorr_offsets:
      return "Column offsets inconsistent";
    case edbcorr_offsetcomp:
      return "Column offset computation failed";
    case edbcorr_meta:
      return "Structural information inconsistent";
    case edbcorr_storageclass:
      return "Invalid column storage class";
    case edbcorr_storageflags:
      return "Invalid cell storage flags";
    case edbcorr_varoob:
      return "Read position for var size data out of bounds";
    case edbcorr_fixoob:
      return "Read position for fix size data out of bounds";
    case edbcorr_utf2ucs:
      return "Failed conversion utf8 -> ucs4";
  }
  return "General Error";
}

void handleErrorColumnIndexOutOfBounds(std::uint32_t idx) {
  viz::exception e(__FILE__, __LINE__, UnifiedTable__ERR_UT_COLUMN_IDX_OUT_OF_RANGE());
  e << viz::msgarg_uint("idx", idx);
  viz::tThrow(e);
}

// Shares its code with the column check, so block index 7 is reported as "Column Index 7 is out of
// range". Only the source position stored in the exception tells the two apart.
void handleErrorBlockIndexOutOfBounds(std::uint32_t idx) {
  viz::exception e(__FILE__, __LINE__, UnifiedTable__ERR_UT_COLUMN_IDX_OUT_OF_RANGE());
  e << viz::msgarg_uint("idx", idx);
  viz::tThrow(e);
}

void handleErrorResultSizeOverflow() {
  viz::exception e(__FILE__, __LINE__, UnifiedTable__ERR_UT_RESULTSIZE_OVERFLOW());
  viz::tThrow(e);
}

void handleErrorWrongAlignment() {
  viz::exception e(__FILE__, __LINE__, UnifiedTable__ERR_UT_WRONG_ALIGNMENT());
  // The expected alignment is fixed at 16 bytes; a check against another alignment would need its
  // own argument here.
  e << viz::msgarg_uint("expected", 16);
  viz::tThrow(e);
}

// Mind the order of the two numbers: the first parameter fills $req$ and the second fills $dest$.
// A call with (100, 64) reads "The destination buffer size 64 is too small, required 100 bytes".
void handleErrorBufferTooSmall(std::uint32_t required, std::uint32_t available) {
  viz::exception e(__FILE__, __LINE__, UnifiedTable__ERR_UT_DEST_BUFFER_TOO_SMALL());
  e << viz::msgarg_uint("dest", available);
  e << viz::msgarg_uint("req", required);
  viz::tThrow(e);
}

void handleErrorCorruptData(EDataBufferCorruptData kind) {
  const char* text = toString(kind);
  // Both conditions are tested before a stream is built, so an inactive topic costs no formatting.
  // The stream's block ends before the exception is created.
  if (TRACE_UNITAB.getGlobalLevel() > 0 && TRACE_UNITAB.isTraceActive(Diagnose::Trace_Error)) {
    Diagnose::TraceStream ts(TRACE_UNITAB, Diagnose::Trace_Error, __FILE__, __LINE__);
    ts << "DataBuffer: Detected corruption in raw data:" << text;
  }
  viz::exception e(__FILE__, __LINE__, UnifiedTable__ERR_UT_DATABUFFER_CORRUPT_DATA());
  e << viz::msgarg_text("details", text);
  viz::tThrow(e);
}

}  // namespace impl
}  // namespace UnifiedTable
