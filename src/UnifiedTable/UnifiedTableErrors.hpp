#pragma once
// The error codes of the data buffer (6010001 to 6010904) and the
// component's trace topics. Only the codes the buffer raises, and two of
// its neighbourhood, are registered; each accessor registers its record on
// the first call (any thread) and returns the same record ever after.

#include "BasisClient/Diagnose/TraceTopic.hpp"

namespace viz {
class error_code;
}  // namespace viz

const viz::error_code& UnifiedTable__ERR_UT_BUFFER_TOO_SMALL();
const viz::error_code& UnifiedTable__ERR_UT_COLUMN_OUT_OF_RANGE();
const viz::error_code& UnifiedTable__ERR_UT_COLUMN_IDX_OUT_OF_RANGE();
const viz::error_code& UnifiedTable__ERR_UT_DEST_BUFFER_TOO_SMALL();
const viz::error_code& UnifiedTable__ERR_UT_WRONG_ALIGNMENT();
const viz::error_code& UnifiedTable__ERR_UT_RESULTSIZE_OVERFLOW();
const viz::error_code& UnifiedTable__ERR_UT_DATABUFFER_CORRUPT_DATA();

// Registered under their keys when the module is loaded, at level 0. Only
// TRACE_UNITAB is written to (by the corrupt-data report).
extern Diagnose::TraceTopic TRACE_UNITAB;
extern Diagnose::TraceTopic TRACE_PAGEDDICT;
extern Diagnose::TraceTopic TRACE_DELTADICT;
extern Diagnose::TraceTopic TRACE_UNITABMVCC;
extern Diagnose::TraceTopic TRACE_UNITABNBIT;
extern Diagnose::TraceTopic TRACE_UNITABDATA;
extern Diagnose::TraceTopic TRACE_UTMOVESUPPORT;
extern Diagnose::TraceTopic TRACE_ROWID;
extern Diagnose::TraceTopic TRACE_UNITABREDO;
extern Diagnose::TraceTopic TRACE_UTREADER;
