/*
 * Builds a hierarchy of crypto exceptions on top of viz::exception, which supplies the message
 * data and the number. A class keeps its identity when raised through do_throw or read back only
 * if it has its own do_throw, type_record and creator; otherwise the versions of its nearest
 * ancestor apply. The macros here only declare classes, while numbers and type ids come from the
 * matching macros in the source file. Adding a class therefore means a line in both places, and a
 * serialisable one must also be registered there.
 */
#pragma once
// Crypto::Exception and its family: failures of certificate administration,
// credential stores, the root key store, backups and application-data
// encryption. Each class has a fixed number (301101 to 301137) or takes one,
// and free message text. Crypto::Exception and the four RootKeyStore classes
// throw themselves as their own class and serialise with their own type
// record (tag, then 0xFACADE01); their readers are registered at load. The
// other classes throw as Crypto::Exception.

#include <cstdint>

#include "viz/base/auto_ptr.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/exception_types.hpp"

namespace Crypto {

// Root of the family and the type to catch when an exception was raised through do_throw, since
// the classes without an override arrive as this one.
class Exception : public viz::exception {
 public:
  // The low 16 bits, 200, are the id under which the creator is registered; the high half is the
  // common tag prefix.
  enum : std::uint32_t { type_no = 0xFACE0000u + 200 };

  // A null caller is replaced by the return address of the constructor. The number is free here,
  // whereas many subclasses fix theirs.
  Exception(const char* message, int number, const char* file, int line, const void* caller);
  // Shares the data (and number) of `other`.
  explicit Exception(const viz::exception& other);
  // Over no data; for reading a serialised exception back.
  Exception();
  // Preferred over the converting constructor when the source is already an Exception, and not
  // explicit, so handlers can also catch by value.
  Exception(const Exception& other) = default;
  Exception& operator=(const Exception& other) = default;
  ~Exception() override;

  // Throws a copy, leaving this object usable for another throw. A subclass that adds fields must
  // override it, or those fields are cut off.
  void do_throw() override;
  // The array must hold at least two words; the return value is the number written.
  std::size_t type_record(std::uint32_t* words) const override;
  // Throws if the marker read from the stream is not the expected one. The returned object has the
  // right class but no data.
  static viz::auto_ptr<viz::exception> creator(viz::istream_type_for_exceptions& is,
                                               viz::allocator& alloc);
};

// Always carries number 301101. It inherits do_throw, so a handler for this class matches a direct
// throw expression but not a throw through do_throw.
class InitializationException : public Exception {
 public:
  InitializationException(const char* message, const char* file, int line, const void* caller);
  ~InitializationException() override;
};

// Adds a secure-storage error code to the exception. The code lives in the object itself and not
// in the shared data, so copying into a plain Exception loses it.
class RootKeyStoreException : public Exception {
 public:
  // Hides Exception::type_no. The three subclasses below do not redeclare it, so naming type_no
  // through them gives 201 and not their own id.
  enum : std::uint32_t { type_no = 0xFACE0000u + 201 };

  // qwdlErrorCode: the secure-storage error code behind the failure.
  RootKeyStoreException(const char* message, int number, const char* file, int line,
                        const void* caller, int qwdlErrorCode);
  // Used by creator; leaves the exception without data and the secure-storage code at 0.
  RootKeyStoreException();
  // Carries m_qwdlErrorCode along, which do_throw relies on when it throws a copy.
  RootKeyStoreException(const RootKeyStoreException& other) = default;
  RootKeyStoreException& operator=(const RootKeyStoreException& other) = default;
  ~RootKeyStoreException() override;

  // Gives 0 for an object read back from a stream, whatever code the stored exception had.
  int getQwdlErrorCode() const { return m_qwdlErrorCode; }

  // Throws this class, so handlers for RootKeyStoreException match and still see the
  // secure-storage code.
  void do_throw() override;
  // Writes the tag and marker but not m_qwdlErrorCode.
  std::size_t type_record(std::uint32_t* words) const override;
  static viz::auto_ptr<viz::exception> creator(viz::istream_type_for_exceptions& is,
                                               viz::allocator& alloc);

 private:
  // Set at construction and copied with the object; both constructors that do not copy give it a
  // value, so it is never left uninitialised.
  int m_qwdlErrorCode;
};

// The three root-key-store failures with their own number and type record.
#define CRYPTO_ROOT_KEY_STORE_EXCEPTION(NAME)                                                   \
  class NAME : public RootKeyStoreException {                                                   \
   public:                                                                                      \
    NAME(const char* message, const char* file, int line, const void* caller, int qwdlErrorCode); \
    NAME();                                                                                     \
    NAME(const NAME& other) = default;                                                          \
    NAME& operator=(const NAME& other) = default;                                               \
    ~NAME() override;                                                                           \
    void do_throw() override;                                                                   \
    std::size_t type_record(std::uint32_t* words) const override;                               \
    static viz::auto_ptr<viz::exception> creator(viz::istream_type_for_exceptions& is,          \
                                                 viz::allocator& alloc);                        \
  };
// Being derived from RootKeyStoreException, all three can be handled together by catching that
// base, even after do_throw.
CRYPTO_ROOT_KEY_STORE_EXCEPTION(RootKeyStoreRecordNotFoundException)    // 301103, type 202
CRYPTO_ROOT_KEY_STORE_EXCEPTION(RootKeyStoreInvalidFormatException)     // 301104, type 203
CRYPTO_ROOT_KEY_STORE_EXCEPTION(RootKeyStoreInvalidMasterKeyException)  // 301137, type 204
#undef CRYPTO_ROOT_KEY_STORE_EXCEPTION

// A family base that takes its number.
#define CRYPTO_EXCEPTION_FAMILY(NAME)                                          \
  class NAME : public Exception {                                              \
   public:                                                                     \
    NAME(const char* message, int number, const char* file, int line);         \
    ~NAME() override;                                                          \
  };
CRYPTO_EXCEPTION_FAMILY(CredentialStoreException)
CRYPTO_EXCEPTION_FAMILY(CertificateAdministrationException)
#undef CRYPTO_EXCEPTION_FAMILY

// A class with a fixed number.
#define CRYPTO_EXCEPTION_CLASS(NAME, BASE)                       \
  class NAME : public BASE {                                     \
   public:                                                       \
    NAME(const char* message, const char* file, int line);       \
    ~NAME() override;                                            \
  };
CRYPTO_EXCEPTION_CLASS(BackupReaderWriterException, Exception)
CRYPTO_EXCEPTION_CLASS(CredentialNotFoundException, CredentialStoreException)
CRYPTO_EXCEPTION_CLASS(UserNotFoundException, CredentialStoreException)
CRYPTO_EXCEPTION_CLASS(CredentialNotStoredException, CredentialStoreException)
CRYPTO_EXCEPTION_CLASS(CredentialNotUpdatedException, CredentialStoreException)
CRYPTO_EXCEPTION_CLASS(CredentialAlreadyExistsException, CredentialStoreException)
CRYPTO_EXCEPTION_CLASS(CredentialNotDeletedException, CredentialStoreException)
CRYPTO_EXCEPTION_CLASS(CredentialDecryptionException, CredentialStoreException)
CRYPTO_EXCEPTION_CLASS(CertificateDoesNotExistException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(CertificateAlreadyExistsException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(CertificateDefinitionInvalidException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(CertificateStoreEntryIncompleteException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(CertificateAssignedToPSEException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(SetOwnCertificateException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(AddCertificateException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(SetOwnCertificateMissingCertificateException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(SetOwnCertificateIncompleteChainException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(SetOwnCertificateInvalidChainException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(SetOwnCertificateDanglingCertificatesException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(PSEStoreAlreadyExistsException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(PSEStoreDoesNotExistException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(PSEStoreDefinitionInvalidException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(PSEStoreDoesNotContainSuchCertificateException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(PSEStorePurposeDoesNotExistsException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(PSEStoreAlreadyInUseByOtherPurposeException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(PSEStoreNotAssignedToSuchPurposeException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(EncryptingPrivateKeyFailedException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(DecryptingPrivateKeyFailedException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(CertificateAlreadyExpiredException, CertificateAdministrationException)
CRYPTO_EXCEPTION_CLASS(MissingPrivateKeyException, CertificateAdministrationException)
#undef CRYPTO_EXCEPTION_CLASS

// Takes over the data and number of an existing exception.
class AppDataEncryptionException : public Exception {
 public:
  // Brings no number of its own: wrapping an exception numbered 4711 gives one that also reports
  // 4711.
  explicit AppDataEncryptionException(const viz::exception& other);
  ~AppDataEncryptionException() override;
};

// Sets the missing-key case apart by type alone, since the number is that of the wrapped
// exception. The distinction is lost when it is raised through do_throw, which throws a plain
// Exception.
class AppDataEncryptionKeyNotFoundException : public AppDataEncryptionException {
 public:
  // Explicit, so that a foreign exception is not turned into this class by an implicit conversion.
  explicit AppDataEncryptionKeyNotFoundException(const viz::exception& other);
  ~AppDataEncryptionKeyNotFoundException() override;
};

}  // namespace Crypto
