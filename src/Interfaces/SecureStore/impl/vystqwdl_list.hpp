#pragma once
// Listing the store: every live record's key, time of its last write and
// state (plain or encrypted, text or binary, written under another key, or
// damaged), with the counts of live and deleted records. Callers hold the
// engine's mutex.

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

// The body of VystQwdlListRecords. The lines (one spare, zeroed, at the
// end) and the file names are engine memory hung off the request. No data
// file gives an empty list.
vyst_qwdl_rc listRecords(VystQwdlListRecordsAPI& r);

}  // namespace impl
}  // namespace vystqwdl
