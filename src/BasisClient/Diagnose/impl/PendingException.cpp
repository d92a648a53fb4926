#include "BasisClient/Diagnose/PendingException.hpp"

#include "viz/base/exception.hpp"
#include "viz/base/ostream.hpp"

namespace Diagnose {

bool PendingException::dumpPendingException(viz::basic_ostream<char>& os, const char* header) {
  const viz::exception* first = viz::exception::get_first_registered();
  if (first == nullptr && !viz::uncaught_exception()) return false;
  if (header != nullptr) os << header << viz::endl;
  if (first != nullptr) first->print(os);
  // Written also after a registered exception: the one being unwound need
  // not be the registered one.
  os << "Unknown pending exception" << viz::endl;
  os << "Throw location of the exception unknown" << viz::endl;
  return true;
}

}  // namespace Diagnose
