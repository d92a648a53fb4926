#include "Crypto/X509/OpenSSL/StoreFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Crypto {
namespace X509 {
namespace OpenSSL {

StoreFile storeFileAt(const char* path) {
  if (path == nullptr) return StoreFile::Absent;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return StoreFile::Absent;
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  // Nothing was written through the descriptor: closing it cannot lose data.
  (void)::close(fd);
  return regular ? StoreFile::Regular : StoreFile::NotRegular;
}

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
