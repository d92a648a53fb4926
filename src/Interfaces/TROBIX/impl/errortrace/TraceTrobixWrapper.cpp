#include "Interfaces/TROBIX/impl/errortrace/TraceTrobixWrapper.hpp"

#include <cstdint>

#include "Authentication/Common/Tracing.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "Crypto/Common/Tracing.hpp"

namespace TROBIX {

void TraceTrobixWrapper::setTraceLevel(bool on) {
  const std::int8_t level = on ? 7 : -2;
  TRACE_CRYPTO.setGlobalLevel(level);
  TRACE_AUTHENTICATION.setGlobalLevel(level);
  TRACE_AMBC.setGlobalLevel(level);
}

}  // namespace TROBIX
