// The exported surface of the test stand-in of the closed crypto library:
// every entry of the client's table, with the signatures of the shared
// header. Each call reports its arguments through the registered trace
// callback at the debug level (tests read them from the client's trace),
// then runs in the OpenSSL core. Entries no client code calls fail.
//
// Compiled once for every build variant: what a variant changes it reads
// from standin::kVariant (Variant.hpp).

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "Core.hpp"
#include "Records.hpp"
#include "Variant.hpp"

// Both interfaces' signatures: a definition below that differs from its
// older one does not compile.
#define STANDIN_DECLARE_OLDER(RET, NAME, PARAMS) extern "C" RET NAME PARAMS;
// Functions with C linkage and the same name cannot be overloaded. Once these declarations are
// seen, an export defined below with other parameters or another return type is a conflicting
// declaration and not a second function, so the build stops there.
ZEMCRYPTO_FUNCTIONS(STANDIN_DECLARE_OLDER)
#undef STANDIN_DECLARE_OLDER

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

using namespace AmbrelcipherRAW;

namespace {

// The variant's data is constant-initialised, so it is there before this.
zemcr_version_info g_version = {8, 5, 51, 0, standin::kVariant.versionText};

// Guards g_traceLevel and g_trace together, so that trace sees either both callbacks of one
// registration or none. It does not cover the other globals here.
std::mutex g_traceLock;
TraceLevelCallback g_traceLevel = nullptr;
TraceCallback g_trace = nullptr;
// The value last set for the FIPS property, kept in every variant. zemcr_get_property_int gives it
// back only where the variant has fipsActive.
int g_fipsRequested = 0;
std::string g_qorvdir;

// The library's debug level.
const int kDebug = 4;

// Copies both callbacks under the lock and calls them after it is released. The mutex is not
// recursive, so a callback that registers or unregisters from inside the call would block forever
// if the lock were still held.
void trace(const char* function, const std::string& text) {
  TraceLevelCallback level;
  TraceCallback callback;
  {
    std::lock_guard<std::mutex> lock(g_traceLock);
    level = g_traceLevel;
    callback = g_trace;
  }
  // The level callback is asked on each call, so a client can change its level without registering
  // again. A level of 4 or more lets the text through; either callback being null turns tracing
  // off.
  if (callback == nullptr || level == nullptr || level() < kDebug) return;
  callback(kDebug, "vazedizuruzo", function, text.c_str());
}

// The quotes tell apart what would otherwise look the same in a trace: a null pointer shows as
// NULL, a string holding those letters as "NULL", and an empty string as "".
std::string text(const char* s) { return s != nullptr ? std::string("\"") + s + "\"" : std::string("NULL"); }
// For arguments that come with a length. Exactly that many bytes are read, so the string needs no
// terminating zero, and the length must not exceed the memory behind it.
std::string text(const char* s, unsigned length) {
  return s != nullptr ? "\"" + std::string(s, length) + "\"" : std::string("NULL");
}

// The arguments as "name=value" pairs for the trace.
struct Args {
  std::ostringstream out;
  template <class T>
  Args& operator()(const char* name, const T& value) {
    // The write position of an empty stream is 0, so the separator is left out before the first
    // pair only. Args()("mode", 1)("type", 2) gives "mode=1, type=2".
    if (out.tellp() > 0) out << ", ";
    out << name << "=" << value;
    return *this;
  }
  std::string str() const { return out.str(); }
};

// Traces, records the error for th_last_error and aux_sprint_error, and returns the same code.
// Entries that report failure by an error code return it as it is; TLS and BIO entries compare it
// with 0 and turn it into their own failure value.
int unsupported(const char* function) {
  trace(function, "not supported");
  standin::setError(standin::kErrorUnsupported, std::string(function) + " not supported");
  return standin::kErrorUnsupported;
}

// A command line of the PSE tool: options with a value, flags without.
struct CommandLine {
  std::string pse, pin, passphrase, target, subject;
  bool accept = false, withoutKey = false, noRequest = false, hasTarget = false;
  int bits = 2048;
  bool valid = true;
};

// Reads the whole line without stopping at the first mistake: a mistake only clears valid, and the
// other fields keep what was read. Callers must therefore test valid before they use any field. An
// option given twice keeps its last value.
CommandLine parse(int argc, const char** argv) {
  CommandLine c;
  if (argc < 0 || (argc > 0 && argv == nullptr)) {
    c.valid = false;
    return c;
  }
  // Takes the argument after the option and moves the loop's index onto it, so it is not read
  // again as an option. It is taken whatever it looks like: "-p -x" names a PSE called "-x". If it
  // is missing or null, the index stays put and the line becomes invalid.
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc || argv[i + 1] == nullptr) {
      c.valid = false;
      return std::string();
    }
    return argv[++i];
  };
  // Starts at 0, so no program name is skipped. A name passed in front would be read as the
  // subject, until a later argument without a dash replaces it.
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (a == nullptr) {
      c.valid = false;
    } else if (std::strcmp(a, "-p") == 0) {
      c.pse = value(i);
    } else if (std::strcmp(a, "-x") == 0) {
      // The PIN has to be consumed here, or its text would be read as the next option or the
      // subject. The three PSE tool entries do not pass it on to the core.
      c.pin = value(i);
    } else if (std::strcmp(a, "-z") == 0) {
      c.passphrase = value(i);
    } else if (std::strcmp(a, "-S") == 0) {
      // export: the target follows; import: a flag
      if (i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '-') {
        // hasTarget records that a target was given, which the text alone cannot tell: an empty
        // argument after "-S" counts as a target, while "-S -z" or a final "-S" leaves hasTarget
        // false. zemcr_export_p12 refuses the latter; zemcr_import_p12 accepts both.
        c.target = argv[++i];
        c.hasTarget = true;
      }
    } else if (std::strcmp(a, "-a") == 0) {
      c.accept = true;
    } else if (std::strcmp(a, "-n") == 0) {
      // Only the exact value "0" asks to go without the key. Any other value is consumed and
      // leaves the key included.
      c.withoutKey = value(i) == "0";
    } else if (std::strcmp(a, "-noreq") == 0) {
      c.noRequest = true;
    } else if (std::strncmp(a, "-s", 2) == 0 && a[2] != '\0') {
      // The size is attached to the option: "-s3072" gives 3072, and without the option 2048
      // stays. A bare "-s" fails the test for a third character, falls past the subject branch
      // because of its dash, and makes the line invalid.
      c.bits = std::atoi(a + 2);
    } else if (a[0] != '-') {
      c.subject = a;
    } else {
      c.valid = false;
    }
  }
  return c;
}

bool isOption(const char* a, const char* option) { return a != nullptr && std::strcmp(a, option) == 0; }

// The command line for the trace, read as parse reads it: the value of "-x"
// (PIN) or "-z" (passphrase) shows as the fixed mask whatever it looks
// like, an empty one or one starting with "-" too.
std::string commandText(int argc, const char** argv) {
  // Built before parse has checked anything, so it must cope with a null argv, a negative argc and
  // null arguments. The loop does not run for the first two, and text shows the last as NULL.
  std::string all;
  for (int i = 0; argv != nullptr && i < argc; ++i) {
    const char* a = argv[i];
    all += (i > 0 ? " " : "") + text(a);
    const bool secret = isOption(a, "-x") || isOption(a, "-z");
    // The options that take a value must be the same here as in parse, or the mask lands on the
    // wrong argument. For "-p -x -z abc", parse takes "-x" as the PSE name and "abc" as the
    // passphrase. If "-p" did not step over its value here, "-x" would mask "-z" and "abc" would
    // appear in the trace. "-S" needs no entry, since its target is shown like any other argument.
    if ((secret || isOption(a, "-p") || isOption(a, "-n")) && i + 1 < argc && argv[i + 1] != nullptr) {
      ++i;
      all += " " + (secret ? std::string("***") : text(argv[i]));
    }
  }
  return all;
}

// Gives the caller a malloc copy of its own, to be released with VokDELVokOctetstring or another
// free. The extra byte holds a zero that the length does not count: 3 bytes take 4 and report 3.
// It also keeps the request above zero bytes, so a null return means that memory ran out and not
// that the value was empty. The length is written on success only.
unsigned char* copyOut(const std::string& bytes, unsigned* length) {
  auto* out = static_cast<unsigned char*>(std::malloc(bytes.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = 0;
  *length = static_cast<unsigned>(bytes.size());
  return out;
}

// A certificate a core call made (rc 0) becomes a handle of both
// interfaces in place.
int wrapped(int rc, void** certificate) {
  // A failed core call has made no certificate to wrap, so its code goes back unchanged and the
  // output stays as that call left it.
  if (rc != 0) return rc;
  *certificate = standin::wrapCertificate(*certificate);
  return *certificate != nullptr ? 0 : standin::kErrorNoMemory;
}

// Goes into the release member of the list that cryptolib_get_f_list makes, so the list is freed
// by the same allocator that calloc used.
int releaseFunctionList(cryptolib_f_list* list) {
  std::free(list);
  return 0;
}

}  // namespace

// trace and unsupported have internal linkage. These two wrappers make them callable through the
// standin namespace, with the same callbacks and the same error state.
void standin::traceCall(const char* function, const std::string& text) { trace(function, text); }
int standin::unsupportedCall(const char* function) { return unsupported(function); }

// ---- Start-up, properties, trace ----

STANDIN_EXPORT int zemcr_get_version(zemcr_version_info** info) {
  trace("zemcr_get_version", "");
  // The caller receives the address of the one static record, not a copy. It stays valid for as
  // long as the library is loaded and must not be freed.
  if (info == nullptr) return standin::kErrorArgument;
  *info = &g_version;
  return 0;
}

STANDIN_EXPORT unsigned zemcr_init(void) {
  // The failure comes before openCore, so a variant that fails here has not opened the core
  // through this call.
  if (standin::kVariant.initFailsFips) return kInitFipsFailed;
  return standin::openCore() ? 0u : static_cast<unsigned>(standin::kErrorLibrary);
}

// Nothing is closed here: what openCore set up stays as it is, and a later zemcr_init simply calls
// openCore again.
STANDIN_EXPORT int zemcr_done(void) { return 0; }
STANDIN_EXPORT int zemcr_config(void) { return 0; }

STANDIN_EXPORT int zemcr_set_qorvdir(const char* directory) {
  trace("zemcr_set_qorvdir", Args()("directory", text(directory)).str());
  if (directory == nullptr) return standin::kErrorArgument;
  g_qorvdir = directory;
  return 0;
}

STANDIN_EXPORT int zemcr_set_property_int(const char* name, int value) {
  trace("zemcr_set_property_int", Args()("name", text(name))("value", value).str());
  // Any other property name is accepted and dropped with a return of 0, so success does not mean
  // that the property exists. The value is stored as given, without being reduced to 0 or 1.
  if (name != nullptr && std::strcmp(name, "FIPS_140_2_CRYPTO_KERNEL_ACTIVE") == 0) g_fipsRequested = value;
  return 0;
}

STANDIN_EXPORT int zemcr_get_property_int(const char* name, int* value) {
  if (name == nullptr || value == nullptr) return standin::kErrorArgument;
  // In a variant with fipsActive, setting the property to 1 reads back as 1; in the others it
  // reads back as 0 whatever was set. An unknown name is no error and gives 0.
  if (standin::kVariant.fipsActive)
    *value = std::strcmp(name, "FIPS_140_2_CRYPTO_KERNEL_ACTIVE") == 0 ? g_fipsRequested : 0;
  else
    *value = 0;  // no certified kernel
  return 0;
}

STANDIN_EXPORT int zemcr_set_property_string(const char*, const char*) { return 0; }

STANDIN_EXPORT int zemcr_get_property_string(const char* name, char* buffer, unsigned size) {
  if (name == nullptr || buffer == nullptr || size == 0) return standin::kErrorArgument;
  const standin::Variant& variant = standin::kVariant;
  if (variant.fipsActive && variant.fipsVersion != nullptr &&
      std::strcmp(name, "FIPS_140_2_CRYPTO_KERNEL_VERSION") == 0) {
    // strncpy writes no terminator when the source fills the space, so the last byte is set by
    // hand. A version of 10 characters in a buffer of 8 gives the first 7 and a zero, and the call
    // still returns 0.
    std::strncpy(buffer, variant.fipsVersion, size - 1);
    buffer[size - 1] = '\0';
    return 0;
  }
  // Unlike the integer getter, an unknown name is an error here. The buffer is left untouched.
  return standin::kErrorNotFound;
}

STANDIN_EXPORT int Zemcryptolib_RegisterTraceCallback(TraceLevelCallback level, TraceCallback callback) {
  // Returns before the lock, so callbacks registered earlier would stay in force.
  if (standin::kVariant.traceRegistrationFails) return standin::kErrorArgument;
  std::lock_guard<std::mutex> lock(g_traceLock);
  // Both pointers change under one lock, so trace cannot pair the level callback of one client
  // with the trace callback of another. A second registration replaces the first.
  g_traceLevel = level;
  g_trace = callback;
  return 0;
}

STANDIN_EXPORT int Zemcryptolib_UnregisterTraceCallback(void) {
  std::lock_guard<std::mutex> lock(g_traceLock);
  g_traceLevel = nullptr;
  g_trace = nullptr;
  return 0;
}

STANDIN_EXPORT int Zemcryptolib_SetTraceLevel(int level) {
  // The level is only reported, not stored. What gets traced depends on what the registered level
  // callback returns.
  trace("Zemcryptolib_SetTraceLevel", Args()("level", level).str());
  return 0;
}

// ---- PSE tool ----

STANDIN_EXPORT int zemcr_get_pse(int argc, const char** argv, void*, void*) {
  trace("zemcr_get_pse", Args()("argc", argc)("argv", commandText(argc, argv)).str());
  const CommandLine c = parse(argc, argv);
  // Needs "-p", a subject and "-noreq" together. A line such as -p a.pse -noreq "CN=Test" passes
  // and uses the default of 2048 bits; without "-noreq" it is refused, since only a self-signed
  // certificate is made here and no request.
  if (!c.valid || c.pse.empty() || c.subject.empty() || !c.noRequest) return standin::kErrorArgument;
  return standin::createSelfSigned(c.pse, c.subject, c.bits);
}

STANDIN_EXPORT int zemcr_import_p12(int argc, const char** argv, const void* data, unsigned length) {
  trace("zemcr_import_p12", Args()("argc", argc)("argv", commandText(argc, argv))("length", length).str());
  const CommandLine c = parse(argc, argv);
  // A subject or a "-S" on the line is accepted and has no effect on the import. The trace above
  // gives the length of the data but none of its bytes.
  if (!c.valid || c.pse.empty()) return standin::kErrorArgument;
  return standin::importPkcs12(c.pse, c.passphrase, static_cast<const unsigned char*>(data), length, c.accept,
                               c.withoutKey);
}

STANDIN_EXPORT int zemcr_export_p12(int argc, const char** argv, void*, void*, int) {
  trace("zemcr_export_p12", Args()("argc", argc)("argv", commandText(argc, argv)).str());
  const CommandLine c = parse(argc, argv);
  // Here "-S" must carry a target. The bare flag that an import accepts leaves hasTarget false and
  // ends as an argument error.
  if (!c.valid || c.pse.empty() || !c.hasTarget) return standin::kErrorArgument;
  return standin::exportPkcs12(c.pse, c.passphrase, c.target);
}

// ---- Errors, memory, random, AES ----

STANDIN_EXPORT void aux_free_error(void) { standin::clearError(); }
STANDIN_EXPORT int th_last_error(void) { return standin::lastError(); }

// Ignores the buffer and the other arguments and returns a malloc copy, which the caller gives
// back through aux_free_String. With no error text the result is an empty string; null means that
// the allocation failed.
STANDIN_EXPORT char* aux_sprint_error(char*, const char*, int) {
  const std::string& t = standin::lastErrorText();
  char* copy = static_cast<char*>(std::malloc(t.size() + 1));
  if (copy != nullptr) std::memcpy(copy, t.c_str(), t.size() + 1);
  return copy;
}

STANDIN_EXPORT void aux_free_String(char** text) {
  if (text == nullptr) return;
  // Clearing the caller's pointer afterwards makes a second call harmless, because free accepts
  // null.
  std::free(*text);
  *text = nullptr;
}

STANDIN_EXPORT void aux_free_Certificate(void** certificate) {
  if (certificate == nullptr) return;
  standin::releaseCertificate(*certificate);
  *certificate = nullptr;
}

// The index goes on unchecked, so its valid range is a matter for certificateOfSet.
STANDIN_EXPORT void* aux_get_Certificate_n_from_Certificates(void* certificates, int n) {
  return standin::certificateOfSet(static_cast<ZemCryptoRAW::SET_OF_Certificate*>(certificates), n);
}

STANDIN_EXPORT int aux_incr_ref_Certificate(void* certificate) {
  if (certificate == nullptr) return standin::kErrorArgument;
  standin::retainCertificate(certificate);
  return 0;
}

STANDIN_EXPORT char* sec_random(void*, unsigned length, int quality) {
  trace("sec_random", Args()("length", length)("quality", quality).str());
  // The quality appears in the trace only and does not change how the bytes are made.
  return standin::randomBytes(length);
}

namespace {
// What aes_crypt_init2 keeps in the caller's context memory.
struct AesState {
  unsigned char key[32];
  // 0 encrypts and 1 decrypts, the same values aes_encrypt and aes_decrypt pass to aesCall.
  int direction;
};
// The least size aes_crypt_init2 accepts, not the size of AesState, which is much smaller. Callers
// allocate by this number, so AesState may grow up to it; the assertion below stops the build
// beyond that.
const unsigned kAesContextSize = 528;
static_assert(sizeof(AesState) <= kAesContextSize, "fits the caller's context memory");
}  // namespace

STANDIN_EXPORT int aes_crypt_init2(void* memory, unsigned* memorySize, ZEMCRYPTOLIB_BitString* key, int algorithm,
                                   int padding, int mode, int direction, void** handle) {
  // Runs before the arguments are checked, so a null size or key has to show as 0 here. Of the key
  // only its bit count is traced.
  trace("aes_crypt_init2", Args()("size", memorySize != nullptr ? *memorySize : 0)("bits", key != nullptr ? key->nbits : 0)(
                               "algorithm", algorithm)("padding", padding)("mode", mode)("direction", direction)
                               .str());
  // The order matters: each pointer is tested before the value behind it is read. Just one
  // combination of algorithm, padding and mode is served, and anything else must fail here,
  // because AesState has no field to remember it.
  if (memory == nullptr || memorySize == nullptr || *memorySize < kAesContextSize || key == nullptr ||
      key->nbits != 256 || key->bits == nullptr || algorithm != 12 || padding != 0 || mode != 1 ||
      (direction != 0 && direction != 1) || handle == nullptr) {
    standin::setError(standin::kErrorArgument, "aes_crypt_init2: unsupported arguments");
    return standin::kErrorArgument;
  }
  auto* state = static_cast<AesState*>(memory);
  // The 256 bits checked above are these 32 bytes. They are copied, so the caller may release its
  // key after this call. The handle is the address of the caller's memory itself: that memory must
  // stay in place while the handle is used, and there is nothing separate to free.
  std::memcpy(state->key, key->bits, 32);
  state->direction = direction;
  *handle = state;
  return 0;
}

namespace {
int aesCall(void* handle, ZEMCRYPTOLIB_OctetString* iv, ZEMCRYPTOLIB_OctetString* input,
            ZEMCRYPTOLIB_OctetString* output, int direction) {
  if (handle == nullptr || iv == nullptr || input == nullptr || output == nullptr) return standin::kErrorArgument;
  auto* state = static_cast<AesState*>(handle);
  // A handle works in the one direction it was set up for: set up with 0, it is refused by
  // aes_decrypt. The code is returned without recording an error text, so th_last_error does not
  // change.
  if (state->direction != direction) return standin::kErrorArgument;
  // The core takes a flag for encrypting, so direction 0 becomes true and 1 becomes false.
  return standin::aesCbc(state->key, direction == 0, *iv, *input, *output);
}
}  // namespace

STANDIN_EXPORT int aes_encrypt(void* handle, ZEMCRYPTOLIB_OctetString* iv, ZEMCRYPTOLIB_OctetString* input,
                               ZEMCRYPTOLIB_OctetString* output) {
  return aesCall(handle, iv, input, output, 0);
}

STANDIN_EXPORT int aes_decrypt(void* handle, ZEMCRYPTOLIB_OctetString* iv, ZEMCRYPTOLIB_OctetString* input,
                               ZEMCRYPTOLIB_OctetString* output) {
  return aesCall(handle, iv, input, output, 1);
}

// ---- TLS ----

STANDIN_EXPORT int SSL_CTX_free(void* context) { return standin::freeContext(context); }

// From here on the TLS and BIO entries report success as 1 and failure as 0, the reverse of the
// zemcr, Vok and AES entries. Mixing the two conventions in a new entry would turn errors into
// successes.
STANDIN_EXPORT int SSL_CTX_new(void** context, std::uint16_t version, int generation) {
  trace("SSL_CTX_new", Args()("version", version)("generation", generation).str());
  if (context == nullptr) return 0;
  *context = nullptr;
  // The output was cleared before this test, so a refused version or generation leaves the caller
  // with null and not with an old pointer.
  if (version != 768 || (generation != 1 && generation != 2)) return 0;
  return standin::newContext(context);
}

STANDIN_EXPORT int SSL_CTX_set_default_pse_by_name(void* context, const char* pse, void* options, int, void*) {
  // Only the presence of the options is traced. They are not passed on, so they have no effect on
  // how the PSE is set. A null PSE name is handed to setPse as it is.
  trace("SSL_CTX_set_default_pse_by_name",
        Args()("pse", text(pse))("options", options != nullptr ? "set" : "NULL").str());
  return context != nullptr ? standin::setPse(context, pse) : 0;
}

STANDIN_EXPORT int SSL_CTX_set_default_verify_mode(void* context, int mode) {
  trace("SSL_CTX_set_default_verify_mode", Args()("mode", mode).str());
  return context != nullptr ? standin::setContextVerify(context, mode) : 0;
}

STANDIN_EXPORT int SSL_CTX_set_default_cipher_suites(void* context, const char* suites) {
  trace("SSL_CTX_set_default_cipher_suites", Args()("suites", text(suites)).str());
  return context != nullptr ? standin::setCipherSuites(context, suites) : 0;
}

STANDIN_EXPORT int SSL_CTX_get_default_cipher_suites(void* context, void** suites, int* count) {
  if (context == nullptr || suites == nullptr || count == nullptr) return 0;
  return standin::getCipherSuites(context, suites, count);
}

STANDIN_EXPORT int SSL_CTX_set_protocol_version_flags(void* context, unsigned flags) {
  std::ostringstream hex;
  // Args would print the number in decimal, so it is turned into text first. The "0x" is written
  // by hand because std::uppercase would change a prefix made by the stream as well: 192 shows as
  // 0xC0.
  hex << "0x" << std::hex << std::uppercase << flags;
  trace("SSL_CTX_set_protocol_version_flags", Args()("flags", hex.str()).str());
  return context != nullptr ? standin::setVersionFlags(context, flags) : 0;
}

// Opens the same core as zemcr_init but does not look at initFailsFips, so a variant whose
// zemcr_init fails can still start TLS.
STANDIN_EXPORT int SSL_API_startup(void) { return standin::openCore() ? 1 : 0; }
STANDIN_EXPORT int SSL_API_cleanup(void) { return 1; }

STANDIN_EXPORT int SSL_API_get_last_error(int* error) {
  // The return value tells whether the error could be delivered, not whether there was one. A
  // caller has to read the output for that.
  if (error == nullptr) return 0;
  *error = standin::lastTlsError();
  return 1;
}

STANDIN_EXPORT int SSL_API_print_error(void* bio, int) {
  if (bio == nullptr) return 0;
  const std::string& t = standin::lastTlsErrorText();
  // With no error text nothing is written and the call still returns 1, so the caller finds the
  // BIO as it was.
  if (!t.empty()) standin::writeBio(bio, t.data(), static_cast<int>(t.size()));
  return 1;
}

STANDIN_EXPORT int SSL_new(void** connection, void* context) {
  if (connection == nullptr) return 0;
  // The context is not checked here and goes to newConnection even when null.
  return standin::newConnection(connection, context);
}

STANDIN_EXPORT int SSL_free(void* connection) { return standin::freeConnection(connection); }

STANDIN_EXPORT int SSL_set_type(void* connection, int type) {
  trace("SSL_set_type", Args()("type", type).str());
  return connection != nullptr ? standin::setType(connection, type) : 0;
}

STANDIN_EXPORT int SSL_set_bio(void* connection, void* readBio, void* writeBio) {
  if (connection == nullptr || readBio == nullptr || writeBio == nullptr) return 0;
  return standin::setBios(connection, readBio, writeBio);
}

// unsupported returns a nonzero error code, which becomes 0, the failure value of TLS entries.
// Returning the code itself would look like success to a caller that tests for nonzero. The other
// unsupported TLS and BIO entries do the same.
STANDIN_EXPORT int SSL_set_fd(void) { return unsupported("SSL_set_fd") == 0 ? 1 : 0; }

STANDIN_EXPORT int SSL_set_verify_mode(void* connection, int mode) {
  trace("SSL_set_verify_mode", Args()("mode", mode).str());
  return connection != nullptr ? standin::setVerify(connection, mode) : 0;
}

STANDIN_EXPORT int SSL_check_last_io(void* connection, int, int* cause) {
  if (connection == nullptr || cause == nullptr) return 0;
  return standin::lastIo(connection, cause);
}

STANDIN_EXPORT int SSL_get_state(void) { return unsupported("SSL_get_state") == 0 ? 1 : 0; }
STANDIN_EXPORT int SSL_get_nbio_state(void) { return unsupported("SSL_get_nbio_state") == 0 ? 1 : 0; }

// Accepting and connecting run the same function, and nothing tells it which entry was called. The
// role must already be part of the connection when either is used.
STANDIN_EXPORT int SSL_accept(void* connection) { return connection != nullptr ? standin::handshake(connection) : 0; }
STANDIN_EXPORT int SSL_connect(void* connection) { return connection != nullptr ? standin::handshake(connection) : 0; }
STANDIN_EXPORT int SSL_shutdown(void* connection) {
  return connection != nullptr ? standin::shutdownConnection(connection) : 0;
}

STANDIN_EXPORT int SSL_read(void* connection, void* buffer, int length) {
  // Bad arguments give -1 here and in SSL_write, not the 0 of the other TLS entries. A length of 0
  // counts as a bad argument too.
  if (connection == nullptr || buffer == nullptr || length <= 0) return -1;
  return standin::readRecord(connection, buffer, length);
}

STANDIN_EXPORT int SSL_write(void* connection, const void* buffer, int length) {
  if (connection == nullptr || buffer == nullptr || length <= 0) return -1;
  return standin::writeRecord(connection, buffer, length);
}

STANDIN_EXPORT int SSL_pending(void) { return unsupported("SSL_pending") == 0 ? 1 : 0; }
STANDIN_EXPORT int SSL_do_handshake(void) { return unsupported("SSL_do_handshake") == 0 ? 1 : 0; }

STANDIN_EXPORT int SSL_get_peer_certificates(void* connection, void** certificates) {
  if (connection == nullptr || certificates == nullptr) return 0;
  return standin::peerCertificates(connection, certificates);
}

STANDIN_EXPORT int SSL_get_cipher_suite_used(void* connection, void** suite) {
  if (connection == nullptr || suite == nullptr) return 0;
  return standin::cipherSuiteUsed(connection, suite);
}

STANDIN_EXPORT int SSL_CIPHER_SUITE_get_name_info(void* suite, const char** name) {
  // The suite goes on unchecked. A suite without a name leaves the output null and gives 0.
  if (name == nullptr) return 0;
  *name = standin::cipherSuiteName(suite);
  return *name != nullptr ? 1 : 0;
}

// Types 1035 (the engine's buffers) and 1030 (error text) are both memory
// buffers here.
STANDIN_EXPORT int BIO_new(void** bio, int type) {
  if (bio == nullptr) return 0;
  *bio = nullptr;
  // The output is already null at this point, so an unknown type leaves no stale pointer behind.
  if (type != 1035 && type != 1030) return 0;
  return standin::newBio(bio);
}

STANDIN_EXPORT int BIO_free(void* bio) { return standin::freeBio(bio); }
// Does the same as BIO_free: one BIO is released per call.
STANDIN_EXPORT int BIO_free_all(void* bio) { return standin::freeBio(bio); }
STANDIN_EXPORT int BIO_set_close_mode(void) { return unsupported("BIO_set_close_mode") == 0 ? 1 : 0; }

STANDIN_EXPORT int BIO_read(void* bio, void* buffer, int length) {
  // Bad arguments give 0 here and in BIO_write, while SSL_read and SSL_write give -1 for them.
  if (bio == nullptr || buffer == nullptr || length <= 0) return 0;
  return standin::readBio(bio, buffer, length);
}

STANDIN_EXPORT int BIO_write(void* bio, const void* buffer, int length) {
  if (bio == nullptr || buffer == nullptr || length <= 0) return 0;
  return standin::writeBio(bio, buffer, length);
}

// ---- Certificates and names ----

STANDIN_EXPORT int zemqorv_create_CertEntryList(void* certificate, int kind, int, CertEntryList** list) {
  if (certificate == nullptr || list == nullptr) return standin::kErrorArgument;
  // The core works on the X509 object behind the handle, so x509Of translates first. Entries that
  // take a certificate handle and hand it to an X509 function all need this step.
  return standin::createEntryList(standin::x509Of(certificate), kind, list);
}

STANDIN_EXPORT void zemqorv_free_CertEntryList(CertEntryList** list) {
  if (list == nullptr) return;
  standin::freeEntryList(*list);
  *list = nullptr;
}

STANDIN_EXPORT int e_Certificate(void) { return unsupported("e_Certificate"); }

STANDIN_EXPORT int VokCloseProfile(void** profile) {
  if (profile == nullptr) return standin::kErrorArgument;
  standin::closeProfile(*profile);
  *profile = nullptr;
  return 0;
}

STANDIN_EXPORT int VokOpenProfile(const char* name, unsigned length, int a, int b, int c, int d, void** profile) {
  // The four options are joined into one number, which is 0 only if each of them is 0. A nonzero
  // value shows that one was set but not which.
  trace("VokOpenProfile", Args()("name", text(name, length))("length", length)("options", a | b | c | d).str());
  if (name == nullptr || profile == nullptr) return standin::kErrorArgument;
  *profile = nullptr;
  // Only a profile opened without options is served. The output was cleared before this, so a
  // refusal leaves null.
  if (a != 0 || b != 0 || c != 0 || d != 0) return standin::kErrorArgument;
  return standin::openProfile(std::string(name, length), profile);
}

STANDIN_EXPORT int VokGetOwnCertificate(void* profile, void** certificate) {
  if (certificate == nullptr) return standin::kErrorArgument;
  // The core call runs while the arguments are being evaluated, so the certificate is already
  // stored when wrapped replaces it with the handle.
  return wrapped(standin::ownCertificate(profile, certificate), certificate);
}

STANDIN_EXPORT int VokFreeCertificate(void** certificate) {
  // Shares the release of the other interface, since a handle belongs to both. A null argument
  // does nothing and still gives 0.
  aux_free_Certificate(certificate);
  return 0;
}

STANDIN_EXPORT int VokParseCertificate(void* certificate, const char* attribute, unsigned attributeLength,
                                       unsigned char** value, unsigned* valueLength) {
  if (certificate == nullptr || attribute == nullptr || value == nullptr || valueLength == nullptr)
    return standin::kErrorArgument;
  *value = nullptr;
  *valueLength = 0;
  std::string result;
  const int rc = standin::certificateAttribute(standin::x509Of(certificate), std::string(attribute, attributeLength), result);
  // Both outputs were set to null and 0 before the lookup, so after an error the caller may pass
  // them to VokDELVokOctetstring without a check.
  if (rc != 0) return rc;
  *value = copyOut(result, valueLength);
  return *value != nullptr ? 0 : standin::kErrorNoMemory;
}

STANDIN_EXPORT int VokDELVokOctetstring(unsigned char** value, unsigned* length) {
  // Each of the two pointers may be null without affecting the other. Both outputs are reset, so
  // releasing the same value twice frees null the second time.
  if (value != nullptr) {
    std::free(*value);
    *value = nullptr;
  }
  if (length != nullptr) *length = 0;
  return 0;
}

STANDIN_EXPORT int VokCheckSignature(const char* format, unsigned formatLength, const char* algorithm,
                                     unsigned algorithmLength, const unsigned char* hash, unsigned hashLength,
                                     const unsigned char* signature, unsigned signatureLength, void* certificate) {
  trace("VokCheckSignature", Args()("format", text(format, formatLength))("algorithm", text(algorithm, algorithmLength))(
                                 "hashLength", hashLength)("signatureLength", signatureLength)
                                 .str());
  // The format is tested before the other pointers, so a wrong format gives kErrorFormat even when
  // the hash is missing as well. The comparison covers the full length, so a longer name that
  // merely begins with RAWSIG fails.
  if (format == nullptr || std::string(format, formatLength) != "RAWSIG") return standin::kErrorFormat;
  if (hash == nullptr || signature == nullptr || certificate == nullptr) return standin::kErrorArgument;
  // A null algorithm becomes an empty name, and what that means is left to checkSignature.
  // VokDigest treats its algorithm in the same way.
  return standin::checkSignature(algorithm != nullptr ? std::string(algorithm, algorithmLength) : std::string(), hash,
                                 hashLength, signature, signatureLength, standin::x509Of(certificate));
}

STANDIN_EXPORT int VokCheckCertificate(void* profile, void* certificate, int, void** chain, unsigned chainLength, int,
                                       int, std::int32_t* outcome, void** result) {
  trace("VokCheckCertificate", Args()("chain", chain != nullptr ? "set" : "NULL")("chainLength", chainLength).str());
  // A null chain is allowed as long as its length is 0; the loop below then does not run, and the
  // core gets a length of 0.
  if (outcome == nullptr || result == nullptr || (chainLength > 0 && chain == nullptr)) return standin::kErrorArgument;
  // Holds the X509 objects of the chain in the caller's order. The array lives only until this
  // call returns.
  std::vector<void*> chainX509;
  for (unsigned i = 0; i < chainLength; ++i) chainX509.push_back(standin::x509Of(chain[i]));
  return standin::checkCertificate(profile, standin::x509Of(certificate), chainX509.data(), chainLength, outcome,
                                   result);
}

STANDIN_EXPORT int VokDelCertificateVerificationResult(void** result) {
  if (result == nullptr) return standin::kErrorArgument;
  standin::freeResult(*result);
  *result = nullptr;
  return 0;
}

STANDIN_EXPORT int VokCertificateVerificationResultGetResultText(void* result, int detail, char** text,
                                                                 unsigned* length) {
  trace("VokCertificateVerificationResultGetResultText", Args()("detail", detail).str());
  if (text == nullptr || length == nullptr) return standin::kErrorArgument;
  std::string t;
  const int rc = standin::resultText(result, detail, t);
  // On a core error neither output has been written, unlike in VokParseCertificate, which clears
  // them first.
  if (rc != 0) return rc;
  *text = reinterpret_cast<char*>(copyOut(t, length));
  return *text != nullptr ? 0 : standin::kErrorNoMemory;
}

STANDIN_EXPORT int VokGetCertificate(void* profile, CertIdentification* identification, void** certificate) {
  // Checked before the trace, contrary to most entries, because the trace itself reads the fields
  // of identification.
  if (identification == nullptr || certificate == nullptr) return standin::kErrorArgument;
  trace("VokGetCertificate", Args()("Subject", text(identification->Subject))("SubjectL", identification->SubjectL).str());
  std::string subject;
  if (identification->Subject != nullptr) {
    // A positive length cuts the subject at that many characters: "CN=Test" with 4 searches for
    // "CN=T". A length of 0 or less means the string runs to its terminating zero. A null subject
    // searches with an empty string.
    subject = identification->SubjectL > 0
                  ? std::string(identification->Subject, static_cast<std::size_t>(identification->SubjectL))
                  : std::string(identification->Subject);
  }
  return wrapped(standin::findCertificate(profile, subject.c_str(), certificate), certificate);
}

STANDIN_EXPORT int VokDigest(const char* format, unsigned formatLength, int, const unsigned char* data,
                             std::uint64_t length, const char* algorithm, unsigned algorithmLength,
                             unsigned char** hash, unsigned* hashLength) {
  trace("VokDigest", Args()("format", text(format, formatLength))("length", length)(
                         "algorithm", text(algorithm, algorithmLength))
                         .str());
  if (format == nullptr || std::string(format, formatLength) != "RAWHASH") return standin::kErrorFormat;
  // Null data is accepted when its length is 0, so the hash of an empty input can be asked for.
  if (hash == nullptr || hashLength == nullptr || (data == nullptr && length > 0)) return standin::kErrorArgument;
  std::string h;
  const int rc =
      standin::digest(algorithm != nullptr ? std::string(algorithm, algorithmLength) : std::string(), data, length, h);
  if (rc != 0) return rc;
  *hash = copyOut(h, hashLength);
  return *hash != nullptr ? 0 : standin::kErrorNoMemory;
}

STANDIN_EXPORT int VokPutCertificate(void* profile, void* certificate, int) {
  return standin::putCertificate(profile, standin::x509Of(certificate));
}

STANDIN_EXPORT int VokGetCertificateList(void* profile, void** list) {
  if (list == nullptr) return standin::kErrorArgument;
  return standin::certificateList(profile, list);
}

STANDIN_EXPORT int VokEnumCertificateList(void* list, void** certificate) {
  if (certificate == nullptr) return standin::kErrorArgument;
  // The list keeps the position, and each call takes the next certificate from it. A nonzero code
  // from nextOfList goes back as it is, and nothing is wrapped.
  return wrapped(standin::nextOfList(list, certificate), certificate);
}

STANDIN_EXPORT int VokFreeCertificateList(void** list) {
  if (list == nullptr) return standin::kErrorArgument;
  standin::freeList(*list);
  *list = nullptr;
  return 0;
}

STANDIN_EXPORT int VokPutCertificateResponse(void) { return unsupported("VokPutCertificateResponse"); }
STANDIN_EXPORT int VokGetCertificateRequest(void) { return unsupported("VokGetCertificateRequest"); }
STANDIN_EXPORT int VokRemoveCertificate(void) { return unsupported("VokRemoveCertificate"); }

STANDIN_EXPORT int VokCheckCertificateValidity(void* certificate, int) {
  if (certificate == nullptr) return standin::kErrorArgument;
  return standin::checkValidity(standin::x509Of(certificate));
}

STANDIN_EXPORT int VokNEWSigRcpVokInfo(const char* id, std::int32_t idLength, const char* reserved,
                                       std::int32_t reservedLength, const char* profile, std::int32_t profileLength,
                                       const char* password, std::int32_t passwordLength, std::uint32_t result,
                                       PtrSigRcpVokInformation* record) {
  // The new record keeps the pointers it is given, not copies of the strings, so these must
  // outlive the record. It belongs to the caller until VokINSSigRcpVokInfo has put it into a list.
  if (record == nullptr) return standin::kErrorArgument;
  auto* r = static_cast<SigRcpVokInformation*>(std::calloc(1, sizeof(SigRcpVokInformation)));
  if (r == nullptr) return standin::kErrorNoMemory;
  *r = SigRcpVokInformation{id, idLength, reserved, reservedLength, profile, profileLength, password, passwordLength,
                            result};
  *record = r;
  return 0;
}

STANDIN_EXPORT int VokINSSigRcpVokInfo(PtrSigRcpVokInformation record, SigRcpVokInformationListStruct** list) {
  if (record == nullptr || list == nullptr) return standin::kErrorArgument;
  auto* element = static_cast<SigRcpVokInformationListStruct*>(std::calloc(1, sizeof(SigRcpVokInformationListStruct)));
  if (element == nullptr) return standin::kErrorNoMemory;
  element->ptrSigRcp = record;
  // Inserts at the front: adding A and then B gives B, A. The list pointer must therefore be null
  // or a valid list before the first call. On success the list owns the record; on an error the
  // caller still does.
  element->ptrNextSigRcp = *list;
  *list = element;
  return 0;
}

STANDIN_EXPORT int VokEncode(void) { return unsupported("VokEncode"); }

namespace {
// A null digest name becomes an empty string, because building a std::string from a null pointer
// is not allowed.
std::string digestOf(const char* digest, unsigned digestLength) {
  return digest != nullptr ? std::string(digest, digestLength) : std::string();
}
// The match is exact in length and letter case, so any other spelling of the scheme is unknown.
bool knownScheme(const char* scheme, unsigned schemeLength) {
  return scheme != nullptr && std::string(scheme, schemeLength) == "PKCS1-V1.5";
}
}  // namespace

STANDIN_EXPORT int VokSignEx(const char* scheme, unsigned schemeLength, const char* digest, unsigned digestLength,
                             void*, int, const unsigned char* data, unsigned dataLength,
                             SigRcpVokInformationListStruct* signers, unsigned char** output,
                             unsigned* outputLength) {
  trace("VokSignEx", Args()("scheme", text(scheme, schemeLength))("digest", text(digest, digestLength))(
                         "dataLength", dataLength)
                         .str());
  if (output == nullptr || outputLength == nullptr || signers == nullptr || signers->ptrSigRcp == nullptr)
    return standin::kErrorArgument;
  if (!knownScheme(scheme, schemeLength)) return standin::kErrorAlgorithm;
  // Only the first record of the list signs. As records are inserted at the front, that is the one
  // added last; any others are not read, and their results stay unchanged.
  const SigRcpVokInformation& signer = *signers->ptrSigRcp;
  if (signer.strSigRcpProfile == nullptr) return standin::kErrorArgument;
  std::string signature;
  const int rc = standin::signWithPse(
      std::string(signer.strSigRcpProfile, static_cast<std::size_t>(signer.strSigRcpProfileL)),
      digestOf(digest, digestLength), data, dataLength, signature);
  // Stored before the error return, so the record shows the outcome of a failed signature too.
  // Errors found by the checks above do not reach the record.
  signers->ptrSigRcp->uResult = static_cast<std::uint32_t>(rc);
  if (rc != 0) return rc;
  *output = copyOut(signature, outputLength);
  return *output != nullptr ? 0 : standin::kErrorNoMemory;
}

STANDIN_EXPORT int VokVerifyEx(const char* scheme, unsigned schemeLength, const char* digest, unsigned digestLength,
                               void*, const unsigned char* signature, unsigned signatureLength,
                               const unsigned char* cleartext, unsigned cleartextLength, const char* profile,
                               unsigned profileLength, const char*, unsigned, const char* signer, unsigned signerLength,
                               SigRcpVokInformationListStruct** signers, unsigned char** output,
                               unsigned* outputLength) {
  trace("VokVerifyEx", Args()("scheme", text(scheme, schemeLength))("digest", text(digest, digestLength))(
                           "profile", text(profile, profileLength))("signer", text(signer, signerLength))
                           .str());
  if (signers == nullptr || output == nullptr || outputLength == nullptr || profile == nullptr)
    return standin::kErrorArgument;
  if (!knownScheme(scheme, schemeLength)) return standin::kErrorAlgorithm;
  const std::string signerName = signer != nullptr ? std::string(signer, signerLength) : std::string();
  // The outcome of the check is not returned directly. It goes into uResult of a new record at the
  // front of the signers list, and the call returns 0 once the record is in place. A caller must
  // read uResult to learn whether the signature was accepted.
  const int rc = standin::verifyWithPse(std::string(profile, profileLength), signerName, digestOf(digest, digestLength),
                                        signature, signatureLength, cleartext, cleartextLength);
  PtrSigRcpVokInformation record = nullptr;
  // The insertion runs only if the record was made, as the || stops at the first failure. Records
  // already in the list stay behind the new one.
  if (VokNEWSigRcpVokInfo(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, static_cast<std::uint32_t>(rc), &record) !=
          0 ||
      VokINSSigRcpVokInfo(record, signers) != 0) {
    // Covers both failures: if the record was never made, this frees null; if only the insertion
    // failed, the record still belongs to this function and would leak otherwise.
    std::free(record);
    return standin::kErrorNoMemory;
  }
  *output = copyOut(std::string(reinterpret_cast<const char*>(cleartext), cleartext != nullptr ? cleartextLength : 0),
                    outputLength);
  return 0;
}

STANDIN_EXPORT int VokDELSigRcpVokInfoList(SigRcpVokInformationListStruct** list) {
  if (list == nullptr) return standin::kErrorArgument;
  SigRcpVokInformationListStruct* element = *list;
  while (element != nullptr) {
    // Read before the element is freed, since the link is part of that memory.
    SigRcpVokInformationListStruct* next = element->ptrNextSigRcp;
    // Frees the record but not the strings it points to, which belong to whoever made it. A record
    // must be in one list only, or it would be freed twice.
    std::free(element->ptrSigRcp);
    std::free(element);
    element = next;
  }
  *list = nullptr;
  return 0;
}

STANDIN_EXPORT int VokCerttoASN1(void* certificate, unsigned char** der, unsigned* length) {
  if (certificate == nullptr || der == nullptr || length == nullptr) return standin::kErrorArgument;
  return standin::encodeCertificate(standin::x509Of(certificate), der, length);
}

STANDIN_EXPORT int VokCertfromASN1(void) { return unsupported("VokCertfromASN1"); }
STANDIN_EXPORT int VokSignProfile(const char* toSign, unsigned toSignLength, const char*, unsigned, const char* signer,
                                  unsigned signerLength, const char*, unsigned, const char* usage, unsigned usageLength,
                                  const char* validTo, unsigned validToLength, const char* hash, unsigned hashLength,
                                  const char*, unsigned) {
  trace("VokSignProfile", Args()("toSign", text(toSign, toSignLength))("signer", text(signer, signerLength))(
                              "usage", text(usage, usageLength))("validTo", text(validTo, validToLength))(
                              "hash", text(hash, hashLength))
                              .str());
  // The usage may be null: it is shown in the trace and not passed to the core. The other four are
  // turned into strings by their lengths below and must be present.
  if (toSign == nullptr || signer == nullptr || validTo == nullptr || hash == nullptr) return standin::kErrorArgument;
  return standin::signProfile(std::string(toSign, toSignLength), std::string(signer, signerLength),
                              std::string(validTo, validToLength), std::string(hash, hashLength));
}

STANDIN_EXPORT void* aux_Name2DName(const char* name) { return standin::nameOfText(name); }

STANDIN_EXPORT void aux_free_DName(void** name) {
  if (name == nullptr) return;
  standin::freeName(static_cast<ZemCryptoRAW::DName*>(*name));
  *name = nullptr;
}

STANDIN_EXPORT char* aux_DName2Name(void* name) {
  return name != nullptr ? standin::printName(static_cast<ZemCryptoRAW::DName*>(name)) : nullptr;
}
STANDIN_EXPORT int aux_cmp_DName(void* left, void* right) {
  // Both names go on unchecked, so the meaning of a null name is decided by compareNames.
  return standin::compareNames(static_cast<ZemCryptoRAW::DName*>(left), static_cast<ZemCryptoRAW::DName*>(right));
}

STANDIN_EXPORT void* aux_get_issuer_of_Certificate(void* certificate) {
  // Returns a pointer into the certificate, not a copy. It is valid only while the certificate is,
  // and must not go to aux_free_DName, which would free a part the certificate still uses. The
  // subject below follows the same rule.
  return certificate != nullptr ? static_cast<ZemCryptoRAW::Certificate*>(certificate)->tbs->issuer : nullptr;
}

STANDIN_EXPORT void* aux_get_subject_of_Certificate(void* certificate) {
  return certificate != nullptr ? static_cast<ZemCryptoRAW::Certificate*>(certificate)->tbs->subject : nullptr;
}

STANDIN_EXPORT int zem_delete_memory_PSE(void) { return unsupported("zem_delete_memory_PSE"); }
STANDIN_EXPORT int zem_create_memory_PSE(void) { return unsupported("zem_create_memory_PSE"); }
STANDIN_EXPORT int zem_create_named_memory_PSE(void) { return unsupported("zem_create_named_memory_PSE"); }
STANDIN_EXPORT int zem_load_memory_PSE(void) { return unsupported("zem_load_memory_PSE"); }
STANDIN_EXPORT int zem_save_memory_PSE(void) { return unsupported("zem_save_memory_PSE"); }
STANDIN_EXPORT int zem_secin(void) { return unsupported("zem_secin"); }

STANDIN_EXPORT int zemqorv_decode_cert(const unsigned char* der, unsigned length, void** certificate) {
  trace("zemqorv_decode_cert", Args()("length", length).str());
  if (certificate == nullptr) return standin::kErrorArgument;
  // Null or malformed input is left to decodeCertificate, whose error code passes through wrapped
  // unchanged.
  return wrapped(standin::decodeCertificate(der, length, certificate), certificate);
}

STANDIN_EXPORT int cryptolib_get_f_list(int version, const char* language, cryptolib_f_list** list, char** errorText,
                                        const char* caller, int) {
  trace("cryptolib_get_f_list", Args()("version", version)("language", text(language))("caller", text(caller)).str());
  if (list == nullptr) return -1;
  // calloc leaves every member that is not set below at zero, so only release is filled in here.
  // The requested version and language are traced and not compared with anything.
  auto* l = static_cast<cryptolib_f_list*>(std::calloc(1, sizeof(cryptolib_f_list)));
  if (l == nullptr) {
    // Tells the caller that there is no error text to read or free. On success errorText is not
    // written.
    if (errorText != nullptr) *errorText = nullptr;
    return -1;
  }
  l->release = &releaseFunctionList;
  *list = l;
  return 0;
}

// Every table entry exists with the header's signature (the variant that
// leaves one out on purpose hides it at its link).
#define STANDIN_CHECK(RET, NAME, PARAMS) static_assert(std::is_same<decltype(&NAME), RET(*) PARAMS>::value, #NAME);
// Compares the type of each function's address with the table's signature. It also covers table
// entries for which the older interface gave no declaration to conflict with: a missing name or a
// different type stops the build, and a wrong type names the entry in the message.
AMBRELCIPHER_FUNCTIONS(STANDIN_CHECK)
