#pragma once
// Reading a record. A read takes no lock: it walks the data file as it
// finds it, and since only a writer's append can make a regular file look
// damaged for a moment, a read that meets damage in a regular file makes
// five attempts in all, with a pause between, unless the caller asked for no
// repeat. Callers hold the engine's mutex.

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

// The body of Tesk_VystQwdlGetRecord: the live value of the request's key,
// in engine memory hung off the request. RECORD_NOT_FOUND when the key has
// none or there is no data file.
vyst_qwdl_rc getRecord(Tesk_VystQwdlGetRecordAPI& r);

}  // namespace impl
}  // namespace vystqwdl
