#pragma once
// The first certificate of a PEM file as a certificate object of the
// run-time bound TLS library; an empty handle when the file holds none.

#include <string>

#include "Crypto/X509/OpenSSL/Certificate.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"

namespace testsupport {

inline Crypto::X509::CertificateHndl pemCertificate(const std::string& file) {
  Crypto::Provider::OpenSSL& api = Crypto::Provider::OpenSSL::getInstance();
  Crypto::X509::CertificateHndl handle;
  Crypto::Provider::ossl::BIO* bio = api.BIO_new_file(file.c_str(), "r");
  if (bio == nullptr) return handle;
  Crypto::Provider::ossl::X509* x = api.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  api.BIO_free(bio);
  if (x == nullptr) return handle;
  viz::allocator& a = viz::allocator::global_allocator();
  new (handle, a, sizeof(Crypto::X509::OpenSSL::Certificate)) Crypto::X509::OpenSSL::Certificate(x, api, a);
  return handle;
}

}  // namespace testsupport
