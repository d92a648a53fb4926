#pragma once
// The counted handle of a crypto configuration, for headers that only pass
// configurations along.

#include "viz/base/handle.hpp"

namespace Crypto {

class Configuration;
typedef viz::smartptr_handle<Configuration> ConfigurationHndl;

}  // namespace Crypto
