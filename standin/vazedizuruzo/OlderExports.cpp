// The exported surface of the stand-in's older interface: the names only
// that interface lists (the names both list are in Exports.cpp), its data
// objects, and a test hook. Certificates, names and key records are the raw
// records of the shared header, built by the Record*.cpp units.
//
// The variants that lack af_verify_Certificates or DecSKnew_ObjId hide
// them at their link (trobix_standin's WITHOUT).

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "Core.hpp"
#include "Records.hpp"

// Keeps the plain C name in the symbol table and exports it even when the rest of the library is
// built with hidden visibility.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// Every definition below must match the client's table.
#define STANDIN_DECLARE_OLDER(RET, NAME, PARAMS) extern "C" RET NAME PARAMS;
// Functions with C linkage cannot be overloaded, so a definition below whose parameters or return
// type differ from the table is a compile error instead of a second function.
ZEMCRYPTO_FUNCTIONS(STANDIN_DECLARE_OLDER)
#undef STANDIN_DECLARE_OLDER

using namespace ZemCryptoRAW;

namespace {

// One array element per arc: this identifier is 1.3.14.3.2.7 in dotted form.
std::uint32_t g_desCbc[] = {1, 3, 14, 3, 2, 7};
std::uint32_t g_des3Cbc[] = {1, 2, 840, 113549, 3, 7};
std::uint32_t g_aes128[] = {2, 16, 840, 1, 101, 3, 4, 1, 2};
std::uint32_t g_aes192[] = {2, 16, 840, 1, 101, 3, 4, 1, 22};
std::uint32_t g_aes256[] = {2, 16, 840, 1, 101, 3, 4, 1, 42};
std::uint32_t g_rsa[] = {1, 2, 840, 113549, 1, 1, 1};
std::uint32_t g_signingKey[] = {1, 3, 36, 8, 7, 1, 1};

// The leading number is the element count of the array beside it and has to change with it: six
// for g_desCbc, nine for the three AES identifiers, seven for g_rsa. objectOf, for one, reads
// exactly that many elements.
ObjId g_desCbcId{6, g_desCbc}, g_des3CbcId{6, g_des3Cbc}, g_aes128Id{9, g_aes128}, g_aes192Id{9, g_aes192},
    g_aes256Id{9, g_aes256}, g_rsaId{7, g_rsa};

// A cipher step that must fail next (test hook), 0 for none.
std::atomic<int> g_failNextCipher{0};

// The PSE update that must fail next (test hook), empty for none.
std::mutex g_failLock;
// Guarded by g_failLock. There is one slot for the whole process, so arming a second update
// replaces the first.
std::string g_failNextUpdate;

// Whether `function` is the update armed to fail; disarms it.
bool failsNow(const char* function) {
  // Held across both the comparison and the clearing, so when two threads call the same armed
  // update only one of them is refused.
  std::lock_guard<std::mutex> lock(g_failLock);
  // Calls of other updates pass here and leave the armed name in place.
  if (g_failNextUpdate != function) return false;
  g_failNextUpdate.clear();
  standin::setError(standin::kOlderArgument, std::string(function) + " refused by request");
  return true;
}

// `code` travels only through setError; the caller sees kResultFailed whatever the code is.
// aes_encrypt_more and aes_decrypt_more depend on that value being negative, because they
// recognise a failed step by it.
int failed(int code, const std::string& text) {
  standin::setError(code, text);
  return kResultFailed;
}

}  // namespace

// ---- Data objects ----

#define STANDIN_DATA extern "C" __attribute__((visibility("default")))
// With extern "C" directly in front and no initializer this only declares the object. The
// definitions that follow take their C linkage and default visibility from it.
#define STANDIN_DECLARE_DATA(TYPE, NAME) STANDIN_DATA TYPE NAME;
ZEMCRYPTO_DATA_OBJECTS(STANDIN_DECLARE_DATA)
#undef STANDIN_DECLARE_DATA

AlgId desCBCAlgId = {&g_desCbcId, nullptr};
// Everything this record points to is static storage, unlike the calloc'd record newAlgId builds,
// so no part of it may reach std::free.
AlgId desCBC3AlgId = {&g_des3CbcId, nullptr};
AlgId aes128CBCAlgId = {&g_aes128Id, nullptr};
AlgId aes192CBCAlgId = {&g_aes192Id, nullptr};
AlgId aes256CBCAlgId = {&g_aes256Id, nullptr};
AlgId rsaAlgId = {&g_rsaId, nullptr};
// The one object type that af_get_PSESel and sec_write_PSE accept; both compare the caller's
// identifier with it.
ObjId SKnew_ObjId = {7, g_signingKey};
std::uint32_t g_decryptionKey[] = {1, 3, 36, 8, 7, 1, 2};
ObjId DecSKnew_ObjId = {7, g_decryptionKey};

// Tests only: the next aes_ step fails with `code` (its library error);
// the next call of the PSE update `function` fails.
STANDIN_EXPORT void standin_fail_next_cipher(int code) { g_failNextCipher.store(code); }
// `function` is the exported name as failsNow receives it, for example "sec_write_PSE". Null or an
// empty string disarms the hook.
STANDIN_EXPORT void standin_fail_next_update(const char* function) {
  std::lock_guard<std::mutex> lock(g_failLock);
  g_failNextUpdate = function != nullptr ? function : "";
}

// Tests only: this thread's last TLS error becomes `number` with the
// `length` bytes at `text` (zero bytes included) as its printed lines.
STANDIN_EXPORT void standin_set_tls_error(int number, const char* text, int length) {
  // The length is tested before the cast because a negative one would turn into a huge size. Null
  // text or a length of zero or less gives an empty text.
  standin::setTlsError(number, text != nullptr && length > 0 ? std::string(text, static_cast<std::size_t>(length))
                                                             : std::string());
}

// ---- PSE ----

STANDIN_EXPORT void* af_create(const char* pse, void*, void*, void*, int onekeypair) {
  // A null char pointer must not be appended to a std::string, so it is written out as NULL.
  standin::traceCall("af_create", std::string("pse=") + (pse != nullptr ? pse : "NULL") +
                                      ", onekeypair=" + std::to_string(onekeypair));
  // Only the PSE name is passed on; onekeypair shows up in the trace and has no other effect here.
  return standin::createPse(pse);
}

STANDIN_EXPORT void* af_open(const char* pse, void*, void*, void*) {
  standin::traceCall("af_open", std::string("pse=") + (pse != nullptr ? pse : "NULL"));
  return standin::openPse(pse);
}

// The result is 0 in every case; closePse reports nothing back through this call.
STANDIN_EXPORT int af_close(void* pse) {
  standin::closePse(pse);
  return 0;
}

// The selection of the signing key is the PSE itself.
STANDIN_EXPORT void* af_get_PSESel(void* pse, ObjId* object) {
  // The null check comes first, so the identifier is compared only when there is a PSE to select
  // from.
  if (pse == nullptr || standin::compareObjIds(object, &SKnew_ObjId) != 0) {
    standin::setError(standin::kOlderArgument, "no such PSE object");
    return nullptr;
  }
  // No separate selection record is made: the pointer is valid just as long as the PSE is, and
  // sec_write_PSE takes it back as its `selection`.
  return pse;
}

STANDIN_EXPORT Certificate* af_pse_get_Certificate(void* pse, int keyType, void*) {
  // Only the signature key has a certificate here; any other key type yields nullptr before the
  // PSE is looked at.
  if (keyType != kKeyTypeSignature) return nullptr;
  return standin::pseOwnCertificate(pse);
}

STANDIN_EXPORT Certificates* af_pse_get_Certificates(void* pse, int keyType, DName* name) {
  if (keyType != kKeyTypeSignature) return nullptr;
  return standin::pseCertificatesOf(pse, name);
}

STANDIN_EXPORT int af_pse_update_Certificate(void* pse, int keyType, Certificate* certificate, int) {
  // The key type is tested first, so a call with another key type does not use up an armed
  // failure. Here the error code itself is returned, not kResultFailed as in the aes_ functions.
  if (keyType != kKeyTypeSignature || failsNow("af_pse_update_Certificate")) return standin::kOlderArgument;
  return standin::pseUpdateCertificate(pse, certificate);
}

STANDIN_EXPORT int af_pse_update_FCPath(void* pse, FCPath* path) {
  // The hook is asked before the update runs, so a refusal by request leaves the stored path as it
  // was. The root and list updates below work the same way.
  return failsNow("af_pse_update_FCPath") ? standin::kOlderArgument : standin::pseUpdatePath(pse, path);
}
STANDIN_EXPORT int af_pse_update_PKRoot(void* pse, PKRoot* root) {
  return failsNow("af_pse_update_PKRoot") ? standin::kOlderArgument : standin::pseUpdateRoot(pse, root);
}
STANDIN_EXPORT int af_pse_update_PKList(void* pse, int, PKList* list) {
  return failsNow("af_pse_update_PKList") ? standin::kOlderArgument : standin::pseUpdateList(pse, list);
}

STANDIN_EXPORT int af_verify_Certificates(void* pse, Certificates* certificates, void*, void*) {
  standin::traceCall("af_verify_Certificates", "");
  return standin::verifyCertificates(pse, certificates);
}

STANDIN_EXPORT int sec_write_PSE(void* selection, ObjId* type, OctetString* content) {
  // As with the certificate update, a wrong object type is refused before the hook is asked and
  // leaves it armed.
  if (standin::compareObjIds(type, &SKnew_ObjId) != 0 || failsNow("sec_write_PSE")) return standin::kOlderArgument;
  return standin::pseWriteKey(selection, content);
}

STANDIN_EXPORT int pkcs12_decode(OctetString* data, OctetString* password, P12_Safe* safe, char*) {
  // Only the two lengths are traced, which keeps the password's bytes out of the trace; a null
  // record counts as length 0.
  standin::traceCall("pkcs12_decode", "length=" + std::to_string(data != nullptr ? data->noctets : 0) +
                                          ", passwordLength=" +
                                          std::to_string(password != nullptr ? password->noctets : 0));
  return standin::decodePkcs12(data, password, safe);
}

STANDIN_EXPORT void aux_free2_P12_Safe(P12_Safe* safe) { standin::freeP12Safe(safe); }

// The untyped argument is read as an OctetString, so the caller must pass exactly that record
// type.
STANDIN_EXPORT KeyInfo* aux_PrivateKeyInfo2KeyInfo(void* privateKeyInfo) {
  return standin::keyInfoOfPrivateKey(static_cast<OctetString*>(privateKeyInfo));
}

STANDIN_EXPORT OctetString* e_KeyInfo(KeyInfo* key) { return standin::encodeKeyInfo(key); }

// ---- Records ----

STANDIN_EXPORT int aux_last_error(void) { return standin::lastError(); }
STANDIN_EXPORT int aux_cmp_ObjId(ObjId* left, ObjId* right) { return standin::compareObjIds(left, right); }
STANDIN_EXPORT AlgId* aux_Name2AlgId(const char* name) { return standin::algorithmOfName(name); }

// Takes the address of the caller's pointer in order to clear it after the release, so that
// variable cannot go on pointing at the freed record. The other aux_free_ functions with a double
// pointer follow the same pattern.
STANDIN_EXPORT void aux_free_AlgId(AlgId** algorithm) {
  if (algorithm == nullptr) return;
  standin::freeAlgId(*algorithm);
  *algorithm = nullptr;
}

STANDIN_EXPORT Certificate* aux_cpy_Certificate(Certificate* certificate) {
  // Records are never changed once built: a copy is one more reference.
  standin::retainCertificate(certificate);
  // The caller gets the very same address back, so comparing pointers cannot tell a copy from its
  // source.
  return certificate;
}

STANDIN_EXPORT DName* aux_cpy_DName(DName* name) { return standin::copyName(name); }
STANDIN_EXPORT FCPath* aux_create_FCPath(Certificate* certificate) { return standin::newPath(certificate); }

STANDIN_EXPORT Certificates* aux_create_Certificates(Certificate* user, FCPath* path) {
  return standin::newCertificates(user, path);
}

STANDIN_EXPORT void aux_free_Certificates(Certificates** certificates) {
  if (certificates == nullptr) return;
  standin::freeCertificates(*certificates);
  *certificates = nullptr;
}

STANDIN_EXPORT void aux_free_KeyInfo(KeyInfo** key) {
  if (key == nullptr) return;
  standin::freeKeyInfo(*key);
  *key = nullptr;
}

STANDIN_EXPORT void aux_free_OctetString(OctetString** octets) {
  if (octets == nullptr) return;
  standin::freeOctetString(*octets);
  *octets = nullptr;
}

STANDIN_EXPORT void aux_free_KeyBits(KeyBits** bits) {
  if (bits == nullptr) return;
  standin::freeKeyBits(*bits);
  *bits = nullptr;
}

STANDIN_EXPORT char* aux_GN_get_by_index(GeneralNames* names, int kind, int index) {
  return standin::generalNameAt(names, kind, index);
}

STANDIN_EXPORT int aux_GN_number_of(GeneralNames* names, int kind) { return standin::countGeneralNames(names, kind); }

STANDIN_EXPORT Certificate* d_Certificate(OctetString* der) {
  if (der == nullptr) return nullptr;
  void* x509 = nullptr;
  // x509 is wrapped only after decoding has returned 0; bytes that do not decode give nullptr, as
  // a null record does.
  if (standin::decodeCertificate(der->octets, der->noctets, &x509) != 0) return nullptr;
  return standin::wrapCertificate(x509);
}

STANDIN_EXPORT KeyBits* d_KeyBits(BitString* bits) { return standin::decodeKeyBits(bits); }

// ---- Signature check ----

STANDIN_EXPORT int sec_verify_init(void** context, Signature* signature, Key* key, int) {
  // The state lives behind the caller's `context` slot: the same slot has to go through
  // sec_verify_init, then any number of sec_verify_more calls, then sec_verify_end.
  return standin::verifyInit(context, signature, key);
}
STANDIN_EXPORT int sec_verify_more(void** context, OctetString* data) { return standin::verifyMore(context, data); }
STANDIN_EXPORT int sec_verify_end(void** context) { return standin::verifyEnd(context); }

// ---- AES-256-CBC with the context kept here ----

namespace {

const std::uint32_t kBlock = 16;

// State of one cipher run, from aes_crypt_init to the matching end call. `chaining` starts as the
// IV and then holds the last ciphertext block. `pending` holds input not yet ciphered: up to 15
// bytes when encrypting, up to 16 when decrypting. `direction` is 0 for encrypting and 1 for
// decrypting.
struct AesContext {
  unsigned char key[32];
  unsigned char chaining[kBlock];
  unsigned char pending[kBlock];
  std::uint32_t pendingLength;
  bool padding;
  int direction;
};

// The block padding aux_get_padding_function hands out: n bytes of n.
void padBlock(unsigned char* block, std::uint32_t used) {
  // With 13 bytes used, three bytes of value 3 follow; with none used, the whole block becomes 16
  // bytes of 16. `used` must be below kBlock for any padding to be written.
  std::memset(block + used, static_cast<int>(kBlock - used), kBlock - used);
}

// Whole blocks of `in` through CBC into `out`, the chaining value carried.
bool cbc(AesContext& c, const unsigned char* in, std::uint32_t length, unsigned char* out) {
  // Without this return the `length - kBlock` below would wrap around for an empty run.
  if (length == 0) return true;
  AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString iv{kBlock, c.chaining};
  AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString input{length, const_cast<unsigned char*>(in)};
  AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString output{length, out};
  unsigned char next[kBlock];
  // The last input block is saved before the cipher runs, because decrypting in place would
  // overwrite it.
  std::memcpy(next, in + length - kBlock, kBlock);
  if (standin::aesCbc(c.key, c.direction == 0, iv, input, output) != 0) return false;
  // The next block chains on ciphertext in both directions: that is the output when encrypting and
  // the saved input when decrypting. It is stored only after success.
  std::memcpy(c.chaining, c.direction == 0 ? out + length - kBlock : next, kBlock);
  return true;
}

// The pending bytes and `in` as whole blocks into `out`, keeping the rest
// (decrypting: always the last block) for the next step; the bytes written,
// or -1.
int step(void** context, const unsigned char* in, std::uint32_t length, unsigned char* out, int direction) {
  // Reading and resetting in one atomic operation makes the armed failure hit one step only. It is
  // taken before the context is examined, so a forced failure leaves the context unchanged and the
  // run can go on.
  const int fail = g_failNextCipher.exchange(0);
  if (fail != 0) return failed(fail, "cipher step refused by request");
  auto* c = context != nullptr ? static_cast<AesContext*>(*context) : nullptr;
  // A context made for one direction is refused by the functions of the other; null input is
  // accepted only with length 0.
  if (c == nullptr || c->direction != direction || (length > 0 && in == nullptr)) {
    return failed(standin::kOlderArgument, "no cipher context or input");
  }
  std::string all(reinterpret_cast<const char*>(c->pending), c->pendingLength);
  all.append(reinterpret_cast<const char*>(in), length);
  // Encrypting with 5 bytes pending and 30 new ones gives 35: 3 are kept and 32 are written.
  std::uint32_t keep = static_cast<std::uint32_t>(all.size()) % kBlock;
  // The last full block may carry the padding, which only aes_decrypt_end can judge, so it is held
  // back. Decrypting 32 bytes on a fresh context writes 16 and keeps 16; 10 more bytes then make
  // 26, of which 16 are written and 10 kept.
  if (direction == 1 && keep == 0 && !all.empty()) keep = kBlock;
  const std::uint32_t whole = static_cast<std::uint32_t>(all.size()) - keep;
  // Only the pointer is checked, not the room behind it. Since pending bytes come out too, the
  // caller's buffer must have space for up to 15 bytes more than this call's input.
  if (whole > 0 && out == nullptr) return failed(standin::kOlderArgument, "no output");
  if (!cbc(*c, reinterpret_cast<const unsigned char*>(all.data()), whole, out)) {
    return failed(standin::kOlderFormat, standin::lastErrorText());
  }
  // Reached only after the cipher succeeded, so a failed step keeps the earlier pending bytes.
  // `all` is a separate copy, so source and target do not overlap.
  std::memcpy(c->pending, all.data() + whole, keep);
  c->pendingLength = keep;
  return static_cast<int>(whole);
}

// Also clears the caller's slot, so a later step or end call on it finds no context and is
// refused. A slot that is already null is accepted.
void dropContext(void** context) {
  if (context == nullptr) return;
  auto* c = static_cast<AesContext*>(*context);
  if (c != nullptr) std::memset(c, 0, sizeof *c);
  delete c;
  *context = nullptr;
}

}  // namespace

// The pointer serves as a token: aes_crypt_init compares it with padBlock's address, and
// aes_encrypt_end calls padBlock directly. Other kinds give nullptr, which aes_crypt_init takes as
// no padding.
STANDIN_EXPORT void* aux_get_padding_function(int kind) {
  return kind == kPaddingBlock ? reinterpret_cast<void*>(&padBlock) : nullptr;
}

STANDIN_EXPORT int aes_crypt_init(void** context, BitString* key, void* padding, int mode, OctetString* iv,
                                  int direction) {
  standin::traceCall("aes_crypt_init", "bits=" + std::to_string(key != nullptr ? key->nbits : 0) + ", padding=" +
                                           (padding != nullptr ? "set" : "NULL") + ", mode=" + std::to_string(mode) +
                                           ", direction=" + std::to_string(direction));
  // The key must be exactly 256 bits, which is what makes the fixed 32-byte copy below fit, and
  // the IV exactly one block. Mode 1 is the only one accepted, and a padding function other than
  // padBlock is refused.
  if (context == nullptr || key == nullptr || key->nbits != 256 || key->bits == nullptr || iv == nullptr ||
      iv->noctets != kBlock || iv->octets == nullptr || mode != 1 || (direction != 0 && direction != 1) ||
      (padding != nullptr && padding != reinterpret_cast<void*>(&padBlock))) {
    return failed(standin::kOlderArgument, "aes_crypt_init: unsupported arguments");
  }
  auto* c = new (std::nothrow) AesContext();
  if (c == nullptr) return failed(standin::kOlderNoMemory, "out of memory");
  // Key and IV are copied, so the caller may release both records once this call returns.
  std::memcpy(c->key, key->bits, sizeof c->key);
  std::memcpy(c->chaining, iv->octets, kBlock);
  c->pendingLength = 0;
  c->padding = padding != nullptr;
  c->direction = direction;
  *context = c;
  return 0;
}

// Lengths on the ciphertext side are counted in bits: 35 plaintext bytes on a fresh context write
// 32 bytes, so both nbits and the result are 256. A result of 0 means the input was only stored.
STANDIN_EXPORT int aes_encrypt_more(void** context, OctetString* input, BitString* output) {
  if (input == nullptr || output == nullptr) return failed(standin::kOlderArgument, "no input or output");
  const int n = step(context, input->octets, input->noctets, output->bits, 0);
  if (n < 0) return n;
  output->nbits = static_cast<std::uint32_t>(n) * 8u;
  return n * 8;
}

STANDIN_EXPORT int aes_encrypt_end(void** context, BitString* output) {
  const int fail = g_failNextCipher.exchange(0);
  if (fail != 0) return failed(fail, "cipher step refused by request");
  auto* c = context != nullptr ? static_cast<AesContext*>(*context) : nullptr;
  if (c == nullptr || c->direction != 0 || output == nullptr) return failed(standin::kOlderArgument, "no context");
  std::uint32_t length = c->pendingLength;
  // Padding is added even when nothing is pending: 32 bytes of plaintext end with a further block
  // of 16 bytes of 16, so the decrypting side always finds padding to remove.
  if (c->padding) {
    padBlock(c->pending, length);
    length = kBlock;
  } else if (length != 0) {
    dropContext(context);
    return failed(standin::kOlderPadding, "input not a whole number of blocks");
  }
  // The context is kept on this refusal. pendingLength has not changed, so a repeated call with a
  // buffer pads the same bytes again.
  if (length > 0 && output->bits == nullptr) return failed(standin::kOlderArgument, "no output");
  // With no padding and nothing pending, length is 0 and cbc succeeds without touching the output.
  const bool ok = cbc(*c, c->pending, length, output->bits);
  dropContext(context);
  if (!ok) return failed(standin::kOlderFormat, standin::lastErrorText());
  output->nbits = length * 8u;
  return static_cast<int>(length * 8u);
}

STANDIN_EXPORT int aes_decrypt_more(void** context, BitString* input, OctetString* output) {
  // The input length is in bits and must make up whole bytes, since it is divided by 8 for the
  // step. The result, unlike that of aes_encrypt_more, is in bytes.
  if (input == nullptr || output == nullptr || input->nbits % 8 != 0) {
    return failed(standin::kOlderArgument, "no input or output");
  }
  const int n = step(context, input->bits, input->nbits / 8, output->octets, 1);
  if (n < 0) return n;
  output->noctets = static_cast<std::uint32_t>(n);
  return n;
}

STANDIN_EXPORT int aes_decrypt_end(void** context, OctetString* output) {
  const int fail = g_failNextCipher.exchange(0);
  if (fail != 0) return failed(fail, "cipher step refused by request");
  auto* c = context != nullptr ? static_cast<AesContext*>(*context) : nullptr;
  if (c == nullptr || c->direction != 1 || output == nullptr) return failed(standin::kOlderArgument, "no context");
  const std::uint32_t length = c->pendingLength;
  // step keeps at most one block, so what passes here is 0 or 16 bytes. With padding, 0 means no
  // ciphertext ever arrived, and that is refused too, because padded output has at least one
  // block.
  if (length % kBlock != 0 || (c->padding && length == 0)) {
    dropContext(context);
    return failed(standin::kOlderPadding, "ciphertext not a whole number of blocks");
  }
  unsigned char block[kBlock];
  const bool ok = cbc(*c, c->pending, length, block);
  // Copied out because dropContext frees the record that holds it.
  const bool padding = c->padding;
  dropContext(context);
  if (!ok) return failed(standin::kOlderFormat, standin::lastErrorText());
  std::uint32_t keep = length;
  if (padding) {
    // A last byte of 3 requires the last three bytes to be 3 and leaves 13 bytes of plaintext. 16
    // leaves none, while 0 or 17 is refused.
    const unsigned pad = block[kBlock - 1];
    bool valid = pad >= 1 && pad <= kBlock;
    for (unsigned i = 1; valid && i <= pad; ++i) valid = block[kBlock - i] == pad;
    if (!valid) return failed(standin::kOlderPadding, "wrong padding");
    keep = kBlock - pad;
  }
  // Null output is acceptable when nothing is left to copy. The context is already gone here, so
  // this call cannot be repeated with a buffer.
  if (keep > 0 && output->octets == nullptr) return failed(standin::kOlderArgument, "no output");
  if (keep > 0) std::memcpy(output->octets, block, keep);
  output->noctets = keep;
  return static_cast<int>(keep);
}

// ---- Names only the older interface lists, which no client calls ----

#define STANDIN_UNSUPPORTED(NAME) \
  STANDIN_EXPORT int NAME(void) { return standin::unsupportedCall(#NAME); }
// Each of these exists so that its name resolves; it takes no arguments into account and passes
// its own name to unsupportedCall. One-shot ciphers such as aes_encrypt_all are among them, so AES
// work has to go through aes_crypt_init and the more and end calls.
STANDIN_UNSUPPORTED(af_single_login)
STANDIN_UNSUPPORTED(af_onekeypaironly)
STANDIN_UNSUPPORTED(af_abs_pse_paths)
STANDIN_UNSUPPORTED(af_set_options)
STANDIN_UNSUPPORTED(af_get_oidname)
STANDIN_UNSUPPORTED(af_get_objoid)
STANDIN_UNSUPPORTED(af_pse_get)
STANDIN_UNSUPPORTED(af_pse_get_PKList)
STANDIN_UNSUPPORTED(af_pse_get_PKRoot)
STANDIN_UNSUPPORTED(af_pse_get_TBS)
STANDIN_UNSUPPORTED(af_gen_key)
STANDIN_UNSUPPORTED(af_create_Certificate)
STANDIN_UNSUPPORTED(af_check_validity_of_Certificate)
STANDIN_UNSUPPORTED(af_check_validity_of_PKRoot)
STANDIN_UNSUPPORTED(af_get_VerificationResult)
STANDIN_UNSUPPORTED(af_verify_init)
STANDIN_UNSUPPORTED(af_verify_more)
STANDIN_UNSUPPORTED(af_verify_end)
STANDIN_UNSUPPORTED(aux_current_UTCTime)
STANDIN_UNSUPPORTED(aux_Name2ObjId)
STANDIN_UNSUPPORTED(aux_cpy_AlgId)
STANDIN_UNSUPPORTED(aux_cpy_KeyInfo)
STANDIN_UNSUPPORTED(aux_create_AF_options)
STANDIN_UNSUPPORTED(th_get_last_error_text)
STANDIN_UNSUPPORTED(aux_free_AF_options)
STANDIN_UNSUPPORTED(aux_free_Cred)
STANDIN_UNSUPPORTED(aux_free_Creds)
STANDIN_UNSUPPORTED(aux_free_Key)
STANDIN_UNSUPPORTED(aux_free_ObjId)
STANDIN_UNSUPPORTED(aux_free_PKList)
STANDIN_UNSUPPORTED(aux_free_PKRoot)
STANDIN_UNSUPPORTED(aux_free_ToBeSigned)
STANDIN_UNSUPPORTED(d_GNdNSName)
STANDIN_UNSUPPORTED(aux_get_credentials_file)
STANDIN_UNSUPPORTED(aux_get_nth_credentials)
STANDIN_UNSUPPORTED(aux_sprint_VerificationResult)
STANDIN_UNSUPPORTED(aux_create_OctetString)
STANDIN_UNSUPPORTED(d_KeyInfo)
STANDIN_UNSUPPORTED(aes_encrypt_all)
STANDIN_UNSUPPORTED(aes_encrypt_init)
STANDIN_UNSUPPORTED(aes_decrypt_all)
STANDIN_UNSUPPORTED(aes_decrypt_init)
STANDIN_UNSUPPORTED(des_encrypt_all)
STANDIN_UNSUPPORTED(des_encrypt_init)
STANDIN_UNSUPPORTED(des_encrypt_more)
STANDIN_UNSUPPORTED(des_encrypt_end)
STANDIN_UNSUPPORTED(des_decrypt_all)
STANDIN_UNSUPPORTED(des_decrypt_init)
STANDIN_UNSUPPORTED(des_decrypt_more)
STANDIN_UNSUPPORTED(des_decrypt_end)
STANDIN_UNSUPPORTED(rsa_encrypt_all)
STANDIN_UNSUPPORTED(rsa_decrypt_all)
STANDIN_UNSUPPORTED(VokCreateProfile)
STANDIN_UNSUPPORTED(sec_encrypt_all)
STANDIN_UNSUPPORTED(sec_decrypt_all)
STANDIN_UNSUPPORTED(sec_need_PIN)
STANDIN_UNSUPPORTED(sec_chpin)
STANDIN_UNSUPPORTED(sec_open)
STANDIN_UNSUPPORTED(sec_close)
STANDIN_UNSUPPORTED(sec_create)
STANDIN_UNSUPPORTED(sec_read)
STANDIN_UNSUPPORTED(sec_read_PSE)
STANDIN_UNSUPPORTED(sec_write)
STANDIN_UNSUPPORTED(SSL_CTX_set_default_shutdown_mode)
STANDIN_UNSUPPORTED(SSL_CTX_set_session_cache_mode)
STANDIN_UNSUPPORTED(SSL_set_handshake_callback)
#undef STANDIN_UNSUPPORTED
