#pragma once
// The one dispatch point from a provider type to its TLS context class. A
// provider's context joins by installing its maker; a type without one gets
// no context (the configuration answers an empty handle). The table is read
// and written atomically.

#include "Crypto/Configuration/ConfigurationHndl.hpp"
#include "Crypto/Provider/Type.hpp"
#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/Types.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Crypto {
namespace SSL {

// Constructs (does not initialise) a context of the provider's class in
// `context`, from `allocator`, holding its own handle to `configuration`.
// A raising constructor leaves `context` empty and its memory returned.
typedef void (*ContextMaker)(ContextHndl& context, const ConfigurationHndl& configuration,
                             ContextType type, viz::allocator& allocator);

void setContextMaker(Provider::Type provider, ContextMaker maker);
// Null for a provider without a context class.
ContextMaker getContextMaker(Provider::Type provider);

}  // namespace SSL
}  // namespace Crypto
