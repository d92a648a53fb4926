/*
 * Supplies the store engine's keys. The two built-in keys are copied from obscured constants and
 * turned into their clear form in the caller's buffer. The store key comes from the configured key
 * file or, when that gives no content, from the built-in default; StoreKey holds it and wipes it
 * on destruction.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_keys.hpp"

#include <fcntl.h>

#include <cstring>
#include <string>

#include "Interfaces/SecureStore/impl/vystqwdl_files.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_messages.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_secret.hpp"
#include "Interfaces/SecureStore/impl/vystqwdl_state.hpp"
#include "kardo/src/krn/vyst/vyststoc.h"

namespace vystqwdl {
namespace impl {
namespace {

// The clear form is vystedv1_encode_default_v1 of these bytes.
const unsigned char kObscuredDefaultKey[VYSTQWDL_KEY_SIZE] = {
    0x84, 0x6E, 0xDA, 0xC5, 0x31, 0xD6, 0x16, 0xDA, 0x49, 0x2F, 0xF6, 0xA5,
    0x88, 0xC1, 0xF7, 0x43, 0x9A, 0x90, 0x1B, 0x73, 0x37, 0xB1, 0x24, 0xF5};
const unsigned char kObscuredHashKey[VYSTQWDL_HASH_KEY_SIZE] = {
    0xF7, 0x08, 0x93, 0x5D, 0x80, 0xC3, 0x9D, 0xC8, 0x8A, 0x3C, 0x6F, 0x91, 0x05, 0xD8, 0xCE, 0xA4};

}  // namespace

void clearDefaultKey(unsigned char out[VYSTQWDL_KEY_SIZE]) {
  // The transformation works in place, so it is applied to the copy and the constant stays
  // obscured.
  std::memcpy(out, kObscuredDefaultKey, VYSTQWDL_KEY_SIZE);
  vystedv1_encode_default_v1(out, VYSTQWDL_KEY_SIZE);
}

void clearHashKey(unsigned char out[VYSTQWDL_HASH_KEY_SIZE]) {
  std::memcpy(out, kObscuredHashKey, VYSTQWDL_HASH_KEY_SIZE);
  vystedv1_encode_default_v1(out, VYSTQWDL_HASH_KEY_SIZE);
}

// Zeroed so that the bytes are defined even when readStoreKey fails and leaves them untouched.
StoreKey::StoreKey() { std::memset(key, 0, sizeof(key)); }

StoreKey::~StoreKey() { wipe(key, sizeof(key)); }

vyst_qwdl_rc readStoreKey(StoreKey& out) {
  const std::string& path = state().config.pKeyFile;
  Fd f(openStoreFile(path, O_RDONLY));
  // Must come before the ok() test: kNotRegular is -2, so ok() is false for it too, and a refused
  // file would silently select the default key. openStoreFile has already collected the message.
  if (f.fd == kNotRegular) return VYST_QWDL_RC_FILE_CORRUPTION;
  if (!f.ok()) {
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "Key file \"%s\" not found, using default key", path.c_str());
    clearDefaultKey(out.key);
    return VYST_QWDL_RC_OK;
  }
  unsigned char record[VYSTQWDL_KEYFILE_SIZE];
  const long n = readAt(f.fd, 0, record, sizeof(record));
  if (n <= 0) {
    wipe(record, sizeof(record));
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "Key file \"%s\" empty; using default key", path.c_str());
    clearDefaultKey(out.key);
    return VYST_QWDL_RC_OK;
  }
  vyst_qwdl_rc rc = VYST_QWDL_RC_OK;
  // readAt repeats partial reads, so a count below 92 means that the file ends there.
  if (static_cast<std::size_t>(n) < sizeof(record)) {
    rc = VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION,
                       "Key file \"%s\" has content that is shorter than the expected length", path.c_str());
  } else if (record[11] != 1) {
    rc = VYSTQWDL_FAIL(VYST_QWDL_RC_FILE_CORRUPTION, "Key file \"%s\" has wrong type code", path.c_str());
  } else {
    // The key follows the 11-byte preamble and the type byte, so it occupies bytes 12 to 35.
    std::memcpy(out.key, record + 12, VYSTQWDL_KEY_SIZE);
    VYSTQWDL_MSG(VYSTQWDL_TRC2, "Key read from key file \"%s\"", path.c_str());
  }
  // The buffer may hold the clear key, so it is wiped on failure as well as on success.
  wipe(record, sizeof(record));
  return rc;
}

}  // namespace impl
}  // namespace vystqwdl
