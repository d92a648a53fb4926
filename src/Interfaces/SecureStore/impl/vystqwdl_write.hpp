#pragma once
// Writing and deleting a record. A write appends the new record and only
// then marks older ones of the same key deleted, so no failure or crash loses
// the value; a record cut short by a writer that died is cut off first. The
// key and value rules are checked before anything is touched. Callers hold
// the engine's mutex.

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

// The body of Tesk_VystQwdlPutRecord: writes the request's value under its
// key, or deletes the key's record when the value is null (RECORD_NOT_FOUND
// when there is none).
vyst_qwdl_rc putRecord(Tesk_VystQwdlPutRecordAPI& r);

}  // namespace impl
}  // namespace vystqwdl
