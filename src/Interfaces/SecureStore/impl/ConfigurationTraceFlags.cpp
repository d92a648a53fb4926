#include <cstdio>

#include "Interfaces/SecureStore/impl/Configuration.hpp"

namespace TROBIX {

TROBIX_Retcode Configuration::getTraceFlags(const char*, const char*, const char*, char* flags, std::size_t length,
                                            char* errtext, std::size_t errtextlength) {
  if (flags != nullptr && length > 0) flags[0] = '\0';
  if (errtext != nullptr && errtextlength > 0) std::snprintf(errtext, errtextlength, "no user configuration");
  return TROBIX_NOT_OK;
}

}  // namespace TROBIX
