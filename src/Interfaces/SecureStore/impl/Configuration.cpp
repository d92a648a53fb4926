#include "Interfaces/SecureStore/impl/Configuration.hpp"

#include <algorithm>
#include <cstring>

namespace TROBIX {

TROBIX_Retcode Configuration::getTraceFileName(const char*, const char*, const char*, char* filename,
                                               std::size_t length, char*, std::size_t) {
  if (filename == nullptr || length == 0) return TROBIX_NOT_OK;
  const std::size_t n = std::min(std::strlen(kDefaultTraceFileName), length - 1);
  std::memcpy(filename, kDefaultTraceFileName, n);
  filename[n] = '\0';
  return TROBIX_OK;
}

}  // namespace TROBIX
