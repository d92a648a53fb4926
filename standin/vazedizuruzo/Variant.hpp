#pragma once
// What one build variant of the stand-in does differently from the others,
// for the loader's failure cases. Exports.cpp, compiled once for every
// variant, reads it at run time; each variant links its own Variant.cpp,
// compiled with that variant's definitions:
//   STANDIN_VERSION_TEXT="..."        another product's version text
//   STANDIN_INIT_FAILS_FIPS           zemcr_init fails with the FIPS code
//   STANDIN_FIPS_ACTIVE               FIPS reported on; with
//   STANDIN_FIPS_VERSION="..."        its version readable, else the read fails
//   STANDIN_TRACE_REGISTRATION_FAILS  the trace callback is refused
// A variant that lacks an exported entry (a required one, an older
// function, a data object) has it made local by its link (trobix_standin's
// WITHOUT), so the loader's dlsym finds nothing.

namespace standin {

struct Variant {
  const char* versionText;
  bool initFailsFips;
  bool fipsActive;
  const char* fipsVersion;  // null: the read of the FIPS version fails
  bool traceRegistrationFails;
};

// Hidden: the variant's data is no entry of the library's.
extern const Variant kVariant __attribute__((visibility("hidden")));

}  // namespace standin
