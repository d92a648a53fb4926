/*
 * Implements how crypto exceptions are built, thrown, tagged for serialisation and read back.
 * Constructors pass message, number and source position down to viz::exception, and do_throw
 * copies the object into a new one of the class that defines it. type_record writes a tag and a
 * marker; when reading, the creator registered for that type checks the marker and builds an empty
 * object of the matching class. Macros stamp out the repetitive classes, and a static object at
 * the end registers the five creators at load. The type ids in the tags and in that registration
 * have to agree.
 */
#include "Crypto/Common/Exception.hpp"

#include <new>

#include "viz/base/allocator.hpp"

namespace Crypto {

namespace {

// The fallback is passed in because __builtin_return_address(0) has to be evaluated inside the
// constructor; evaluated here, it would give a place in the constructor instead of the code that
// called it.
const void* callerOr(const void* caller, const void* fallback) {
  return caller != nullptr ? caller : fallback;
}

// Writes exactly two words and returns that count, so the caller's array needs room for at least
// two. Exception gives 0xFACE00C8 followed by 0xFACADE01.
std::size_t writeTypeRecord(std::uint32_t type, std::uint32_t* words) {
  words[0] = type;
  words[1] = viz::exception::nodata_flag;
  return 2;
}

// Reads the marker after the type word and builds a default E in `alloc`.
template <class E>
viz::auto_ptr<viz::exception> createDefault(viz::istream_type_for_exceptions& is,
                                            viz::allocator& alloc, void (*check)(std::uint32_t)) {
  // Checking before allocating means that a rejected marker throws while there is no memory to
  // release yet.
  check(viz::exception::read_int(is));
  void* memory = alloc.allocate(sizeof(E), __builtin_return_address(0));
  // The pointer gets the same allocator that supplied the memory, as the object was made with
  // placement new and cannot be released by a plain delete.
  return viz::auto_ptr<viz::exception>(new (memory) E(), alloc);
}

}  // namespace

// ---- Exception ----

Exception::Exception(const char* message, int number, const char* file, int line,
                     const void* caller)
    : viz::exception(file, line, number, message, callerOr(caller, __builtin_return_address(0))) {}

// Taking any viz::exception makes this the way to turn a foreign exception into a crypto one while
// keeping its number.
Exception::Exception(const viz::exception& other) : viz::exception(other) {}

// The cast selects the constructor that takes exception_data; the resulting object reports
// has_data() as false.
Exception::Exception() : viz::exception(static_cast<viz::exception_data*>(nullptr)) {}

// Defining the first virtual function outside the header makes GCC and Clang emit the vtable and
// type information with this file.
Exception::~Exception() = default;

// Classes that do not override this are sliced to Exception here: a CredentialNotFoundException
// arrives at the handler as a plain Exception, still with number 301107. prepare_throw runs first,
// so the copy is taken from the prepared object.
void Exception::do_throw() {
  prepare_throw();
  throw Exception(*this);
}

// Also serves the subclasses without their own version, which are therefore stored with type 200
// and come back as Exception.
std::size_t Exception::type_record(std::uint32_t* words) const {
  return writeTypeRecord(type_no, words);
}

namespace {
// Gives the creators a plain function pointer to the inherited marker check. It is never
// instantiated; deriving from Exception just brings check_type_marker into scope.
struct MarkerCheck : Exception {
  static void check(std::uint32_t marker) { check_type_marker(marker, __FILE__, __LINE__); }
};
}  // namespace

// Expects the type word to have been consumed already, since that word is what selected this
// creator; the next word in the stream must be the marker.
viz::auto_ptr<viz::exception> Exception::creator(viz::istream_type_for_exceptions& is,
                                                 viz::allocator& alloc) {
  return createDefault<Exception>(is, alloc, &MarkerCheck::check);
}

// Resolves a null caller here, so that the base constructor receives a non-null address and does
// not fall back to a place inside this constructor.
InitializationException::InitializationException(const char* message, const char* file, int line,
                                                 const void* caller)
    : Exception(message, 301101, file, line, callerOr(caller, __builtin_return_address(0))) {}
InitializationException::~InitializationException() = default;

// ---- RootKeyStoreException and its three subclasses ----

RootKeyStoreException::RootKeyStoreException(const char* message, int number, const char* file,
                                             int line, const void* caller, int qwdlErrorCode)
    : Exception(message, number, file, line, callerOr(caller, __builtin_return_address(0))),
      m_qwdlErrorCode(qwdlErrorCode) {}

// Code 0 stands in for the secure-storage code, which is not part of the type record and so cannot
// be recovered when reading back.
RootKeyStoreException::RootKeyStoreException() : Exception(), m_qwdlErrorCode(0) {}

RootKeyStoreException::~RootKeyStoreException() = default;

// Needed in addition to Exception::do_throw, which would slice the object and drop
// m_qwdlErrorCode.
void RootKeyStoreException::do_throw() {
  prepare_throw();
  throw RootKeyStoreException(*this);
}

// type_no is this class's own constant, which hides the one in Exception, so the tag becomes
// 0xFACE00C9.
std::size_t RootKeyStoreException::type_record(std::uint32_t* words) const {
  return writeTypeRecord(type_no, words);
}

// Each serialisable class needs its own creator, because the inherited one would build the base
// class.
viz::auto_ptr<viz::exception> RootKeyStoreException::creator(
    viz::istream_type_for_exceptions& is, viz::allocator& alloc) {
  return createDefault<RootKeyStoreException>(is, alloc, &MarkerCheck::check);
}

// do_throw, type_record and creator are repeated per class because each of them must name the
// concrete type. TYPE is added to the tag prefix directly, as these classes declare no type_no of
// their own and would otherwise inherit 201.
#define CRYPTO_ROOT_KEY_STORE_EXCEPTION(NAME, NUMBER, TYPE)                                       \
  NAME::NAME(const char* message, const char* file, int line, const void* caller,                 \
             int qwdlErrorCode)                                                                   \
      : RootKeyStoreException(message, NUMBER, file, line,                                        \
                              callerOr(caller, __builtin_return_address(0)), qwdlErrorCode) {}    \
  NAME::NAME() : RootKeyStoreException() {}                                                       \
  NAME::~NAME() = default;                                                                        \
  void NAME::do_throw() {                                                                         \
    prepare_throw();                                                                              \
    throw NAME(*this);                                                                            \
  }                                                                                               \
  std::size_t NAME::type_record(std::uint32_t* words) const {                                     \
    return writeTypeRecord(0xFACE0000u + TYPE, words);                                            \
  }                                                                                               \
  viz::auto_ptr<viz::exception> NAME::creator(viz::istream_type_for_exceptions& is,               \
                                              viz::allocator& alloc) {                            \
    return createDefault<NAME>(is, alloc, &MarkerCheck::check);                                   \
  }
// The last argument is the type id: 202 is 0xCA, so the tag is 0xFACE00CA. It must match the id
// registered for the same class in TypeRegistrator, or reading back would build another class.
CRYPTO_ROOT_KEY_STORE_EXCEPTION(RootKeyStoreRecordNotFoundException, 301103, 202)
CRYPTO_ROOT_KEY_STORE_EXCEPTION(RootKeyStoreInvalidFormatException, 301104, 203)
CRYPTO_ROOT_KEY_STORE_EXCEPTION(RootKeyStoreInvalidMasterKeyException, 301137, 204)
#undef CRYPTO_ROOT_KEY_STORE_EXCEPTION

// ---- Families and fixed-number classes ----

#define CRYPTO_EXCEPTION_FAMILY(NAME)                                                    \
  NAME::NAME(const char* message, int number, const char* file, int line)                \
      : Exception(message, number, file, line, __builtin_return_address(0)) {}           \
  NAME::~NAME() = default;
CRYPTO_EXCEPTION_FAMILY(CredentialStoreException)
CRYPTO_EXCEPTION_FAMILY(CertificateAdministrationException)
#undef CRYPTO_EXCEPTION_FAMILY

BackupReaderWriterException::BackupReaderWriterException(const char* message, const char* file,
                                                         int line)
    : Exception(message, 301105, file, line, __builtin_return_address(0)) {}
BackupReaderWriterException::~BackupReaderWriterException() = default;

// BASE must offer a constructor taking message, number, file and line. Both family classes do;
// Exception itself also wants a caller, which is why BackupReaderWriterException is written out by
// hand above.
#define CRYPTO_EXCEPTION_CLASS(NAME, BASE, NUMBER)                                            \
  NAME::NAME(const char* message, const char* file, int line) : BASE(message, NUMBER, file, line) {} \
  NAME::~NAME() = default;
// The numbers are fixed here and not in the header, so a row here and its declaration there belong
// together. CredentialNotFoundException passes 301107 through CredentialStoreException to
// Exception.
CRYPTO_EXCEPTION_CLASS(CredentialNotFoundException, CredentialStoreException, 301107)
CRYPTO_EXCEPTION_CLASS(UserNotFoundException, CredentialStoreException, 301108)
CRYPTO_EXCEPTION_CLASS(CredentialNotStoredException, CredentialStoreException, 301109)
CRYPTO_EXCEPTION_CLASS(CredentialNotUpdatedException, CredentialStoreException, 301110)
CRYPTO_EXCEPTION_CLASS(CredentialAlreadyExistsException, CredentialStoreException, 301111)
CRYPTO_EXCEPTION_CLASS(CredentialNotDeletedException, CredentialStoreException, 301112)
CRYPTO_EXCEPTION_CLASS(CredentialDecryptionException, CredentialStoreException, 301113)
CRYPTO_EXCEPTION_CLASS(CertificateDoesNotExistException, CertificateAdministrationException, 301114)
CRYPTO_EXCEPTION_CLASS(CertificateAlreadyExistsException, CertificateAdministrationException, 301115)
CRYPTO_EXCEPTION_CLASS(CertificateDefinitionInvalidException, CertificateAdministrationException, 301116)
CRYPTO_EXCEPTION_CLASS(CertificateStoreEntryIncompleteException, CertificateAdministrationException, 301117)
CRYPTO_EXCEPTION_CLASS(CertificateAssignedToPSEException, CertificateAdministrationException, 301118)
CRYPTO_EXCEPTION_CLASS(SetOwnCertificateException, CertificateAdministrationException, 301119)
CRYPTO_EXCEPTION_CLASS(AddCertificateException, CertificateAdministrationException, 301119)
CRYPTO_EXCEPTION_CLASS(SetOwnCertificateMissingCertificateException, CertificateAdministrationException, 301120)
CRYPTO_EXCEPTION_CLASS(SetOwnCertificateIncompleteChainException, CertificateAdministrationException, 301121)
CRYPTO_EXCEPTION_CLASS(SetOwnCertificateInvalidChainException, CertificateAdministrationException, 301122)
CRYPTO_EXCEPTION_CLASS(SetOwnCertificateDanglingCertificatesException, CertificateAdministrationException, 301123)
CRYPTO_EXCEPTION_CLASS(PSEStoreAlreadyExistsException, CertificateAdministrationException, 301124)
CRYPTO_EXCEPTION_CLASS(PSEStoreDoesNotExistException, CertificateAdministrationException, 301125)
CRYPTO_EXCEPTION_CLASS(PSEStoreDefinitionInvalidException, CertificateAdministrationException, 301126)
CRYPTO_EXCEPTION_CLASS(PSEStoreDoesNotContainSuchCertificateException, CertificateAdministrationException, 301127)
CRYPTO_EXCEPTION_CLASS(PSEStorePurposeDoesNotExistsException, CertificateAdministrationException, 301128)
CRYPTO_EXCEPTION_CLASS(PSEStoreAlreadyInUseByOtherPurposeException, CertificateAdministrationException, 301129)
CRYPTO_EXCEPTION_CLASS(PSEStoreNotAssignedToSuchPurposeException, CertificateAdministrationException, 301130)
CRYPTO_EXCEPTION_CLASS(EncryptingPrivateKeyFailedException, CertificateAdministrationException, 301131)
CRYPTO_EXCEPTION_CLASS(DecryptingPrivateKeyFailedException, CertificateAdministrationException, 301132)
CRYPTO_EXCEPTION_CLASS(CertificateAlreadyExpiredException, CertificateAdministrationException, 301134)
CRYPTO_EXCEPTION_CLASS(MissingPrivateKeyException, CertificateAdministrationException, 301135)
#undef CRYPTO_EXCEPTION_CLASS

AppDataEncryptionException::AppDataEncryptionException(const viz::exception& other)
    : Exception(other) {}
AppDataEncryptionException::~AppDataEncryptionException() = default;

AppDataEncryptionKeyNotFoundException::AppDataEncryptionKeyNotFoundException(
    const viz::exception& other)
    : AppDataEncryptionException(other) {}
AppDataEncryptionKeyNotFoundException::~AppDataEncryptionKeyNotFoundException() = default;

// ---- Registration of the serialisable classes at load ----

namespace {

// Does its work in the constructor, so that defining one object of this type is enough to fill the
// registry.
struct TypeRegistrator {
  TypeRegistrator() {
    static bool registered = false;
    // Makes a second construction harmless, as the types are then already registered.
    if (registered) return;
    registered = true;
    // The ids are the low 16 bits of the tags: 0xFACE00C8 leaves 0x00C8, which is 200.
    reg(200, &Exception::creator);
    reg(201, &RootKeyStoreException::creator);
    reg(202, &RootKeyStoreRecordNotFoundException::creator);
    reg(203, &RootKeyStoreInvalidFormatException::creator);
    reg(204, &RootKeyStoreInvalidMasterKeyException::creator);
  }
  // The 16-bit parameter takes the id without the 0xFACE prefix; passing a full type_no would be
  // cut down to the same id.
  static void reg(std::uint16_t type, viz::exception_creator creator) {
    viz::register_exception_type(type, creator);
  }
};
// Runs during the static initialisation of this file. Static initialisers in other files may run
// earlier and must not count on the creators being registered.
const TypeRegistrator g_type_registrator;

}  // namespace

}  // namespace Crypto
