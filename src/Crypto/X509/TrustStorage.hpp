#pragma once
// Hook slots for a trust-store service that a hosting process could
// install. Nothing in the client fills them: getInstance answers a
// process-wide slot that starts, and here stays, empty. Each slot is created
// once, also when several threads ask first at the same time, and is never
// destroyed.

#include <cstddef>

#include "viz/base/handle.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace Crypto {
namespace X509 {

class XsCertificateStore;
typedef viz::smartptr_handle<XsCertificateStore> XsCertificateStoreHndl;

class TrustStorage {
 public:
  virtual ~TrustStorage();
  virtual XsCertificateStoreHndl getCertificateStore(const viz::string& storeName, bool flag) = 0;
  virtual void getStoreList(viz::vector<viz::string>& names) = 0;
  virtual bool deleteStore(const viz::string& storeName) = 0;

  static viz::smart_ptr<TrustStorage>& getInstance();
};

class TrustStoreAccessor {
 public:
  virtual ~TrustStoreAccessor();
  virtual bool store(const char* name, const void* data, std::size_t length) = 0;
  virtual bool read(const char* name, viz::string& data) = 0;
  virtual bool list(viz::vector<viz::string>& names) = 0;
  virtual bool remove(const char* name) = 0;

  static viz::smart_ptr<TrustStoreAccessor>& getInstance();
};

}  // namespace X509
}  // namespace Crypto
