#pragma once
// The keys of the store engine: the built-in default store key and record
// hash key, which the engine keeps obscured and builds only for the moment of
// use, and the store key of the key file. Callers hold the engine's mutex
// for readStoreKey.

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

// The clear built-in keys; the caller wipes what it receives.
void clearDefaultKey(unsigned char out[VYSTQWDL_KEY_SIZE]);
void clearHashKey(unsigned char out[VYSTQWDL_HASH_KEY_SIZE]);

// A store key, wiped when it goes.
struct StoreKey {
  unsigned char key[VYSTQWDL_KEY_SIZE];
  StoreKey();
  ~StoreKey();
  StoreKey(const StoreKey&) = delete;
  StoreKey& operator=(const StoreKey&) = delete;
};

// The key of the configured key file; the default key when the file does
// not exist, is empty or cannot be opened for another reason than not being
// a regular file. FILE_CORRUPTION for a short file, a wrong type code or a
// file that is not a regular file of this user.
vyst_qwdl_rc readStoreKey(StoreKey& out);

}  // namespace impl
}  // namespace vystqwdl
