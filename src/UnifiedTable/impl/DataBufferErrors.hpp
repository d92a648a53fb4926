#pragma once
// The raising functions of the data buffer. Each throws a viz::exception
// carrying one of the UnifiedTable codes and never returns; the caller of
// the buffer operation receives it.

#include <cstdint>

namespace UnifiedTable {
namespace impl {

// Kinds of corrupt data; the value is part of the trace and the message.
enum EDataBufferCorruptData : std::int32_t {
  edbcorr_offsets = 0,
  edbcorr_offsetcomp = 1,
  edbcorr_meta = 2,
  edbcorr_storageclass = 3,
  edbcorr_storageflags = 4,
  edbcorr_varoob = 5,
  edbcorr_fixoob = 6,
  edbcorr_utf2ucs = 7,
};

// The kind's text; "General Error" for any value above 7.
const char* toString(EDataBufferCorruptData kind);

[[noreturn]] void handleErrorColumnIndexOutOfBounds(std::uint32_t idx);
[[noreturn]] void handleErrorBlockIndexOutOfBounds(std::uint32_t idx);
[[noreturn]] void handleErrorResultSizeOverflow();
[[noreturn]] void handleErrorWrongAlignment();
[[noreturn]] void handleErrorBufferTooSmall(std::uint32_t required, std::uint32_t available);
// Writes "DataBuffer: Detected corruption in raw data:<text>" to
// TRACE_UNITAB at Trace_Error when that topic is above level 0, then raises
// ERR_UT_DATABUFFER_CORRUPT_DATA with `details` = the kind's text.
[[noreturn]] void handleErrorCorruptData(EDataBufferCorruptData kind);

}  // namespace impl
}  // namespace UnifiedTable
