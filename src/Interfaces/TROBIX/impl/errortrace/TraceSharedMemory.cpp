#include "Interfaces/TROBIX/impl/errortrace/TraceSharedMemory.hpp"

#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

void TraceSharedMemory::attach(const char*, const char*) {
  viz::runtime_error e(__FILE__, __LINE__,
                       m_attached ? ERR_TROBIX_TRACESHM_ALREADY_ATTACHED : ERR_TROBIX_TRACESHM_CANNOT_OPEN_FILE);
  viz::tThrow(e);
}

}  // namespace TROBIX
