// One build variant's data (see Variant.hpp): the only unit compiled with
// the variant's definitions.
#include "Variant.hpp"

#ifndef STANDIN_VERSION_TEXT
#define STANDIN_VERSION_TEXT "AmbrelcipherLib 8.5.51 (test stand-in)"
#endif
#ifndef STANDIN_FIPS_VERSION
#define STANDIN_FIPS_VERSION nullptr
#endif
#ifndef STANDIN_INIT_FAILS_FIPS
#define STANDIN_INIT_FAILS_FIPS 0
#endif
#ifndef STANDIN_FIPS_ACTIVE
#define STANDIN_FIPS_ACTIVE 0
#endif
#ifndef STANDIN_TRACE_REGISTRATION_FAILS
#define STANDIN_TRACE_REGISTRATION_FAILS 0
#endif

// The values are positional and must follow the order of Variant's fields. A flag defined on the
// command line without a value counts as 1, so the comparison with 0 makes it true; the defaults
// above make it false.
const standin::Variant standin::kVariant = {STANDIN_VERSION_TEXT, STANDIN_INIT_FAILS_FIPS != 0,
                                            STANDIN_FIPS_ACTIVE != 0, STANDIN_FIPS_VERSION,
                                            STANDIN_TRACE_REGISTRATION_FAILS != 0};
