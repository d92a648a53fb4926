#include "Interfaces/TROBIX/impl/errortrace/ErrorData.hpp"

namespace TROBIX {
namespace internal {

const ErrorData& ErrorData::get(ErrorCode code) { return rowOf(code); }

}  // namespace internal
}  // namespace TROBIX
