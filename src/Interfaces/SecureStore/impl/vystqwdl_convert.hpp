#pragma once
// The conversion of the store: every live record written anew (deleted ones
// dropped), encrypted values under a new key or afresh under the current
// one, and the new key into the key file. Records no key opens are kept as
// they are and counted. Callers hold the engine's mutex.

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

// The body of VystQwdlConvert. The new data and key files are built
// completely as temporaries and renamed into place only at the end; until
// then the originals are untouched, and any failure (an exception included,
// which is passed on after the restore) leaves them as they were, with no
// backup left behind, except when the key file cannot follow the renamed data
// file and the old data cannot be moved back either: then the data backup is
// kept, and later writes refuse with a message saying how to clean up.
// INCORRECT_KEY, changing nothing, when a new key is
// asked for and no encrypted record could be read.
vyst_qwdl_rc convert(VystQwdlConvertAPI& r);

}  // namespace impl
}  // namespace vystqwdl
