#pragma once
// Small helpers for the GSS tests: OID sets as dotted texts, an error's
// formatted text, a name's display text, the texts the loaded GSS-API
// library itself gives for a status, an empty name and a one-OID set.

#include <dlfcn.h>

#include <string>
#include <vector>

#include <gssapi/gssapi.h>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/Oid.hpp"

namespace testsupport {

inline std::vector<std::string> dotted(const Authentication::GSS::OidSetPtr& set) {
  std::vector<std::string> out;
  if (!set.is_valid()) return out;
  for (const Authentication::GSS::Oid& oid : *set) {
    viz::string s(Authentication::getAllocator());
    oid.toASN1(s);
    out.push_back(s.c_str());
  }
  return out;
}

// toString of the error over a string that starts as start.
inline std::string format(Authentication::GSS::Error& e, const char* start = "") {
  viz::string s(start, Authentication::getAllocator());
  e.toString(s);
  return s.c_str();
}

// A name without handle: the default principal.
inline viz::smart_ptr<Authentication::GSS::Name> emptyName() {
  viz::smart_ptr<Authentication::GSS::Name> none;
  new (none, Authentication::getAllocator()) Authentication::GSS::Name();
  return none;
}

inline Authentication::GSS::OidSetPtr setOf(const Authentication::GSS::Oid& oid) {
  Authentication::GSS::OidSetPtr set =
      Authentication::GSS::Oid::createSet(Authentication::getAllocator());
  set->push_back(oid);
  return set;
}

inline std::string textOf(const Authentication::GSS::Name& name) {
  viz::string s(Authentication::getAllocator());
  name.toString(s);
  return std::string(s.c_str(), s.size());
}

// The messages the library at path (already loaded) gives for a status,
// joined by ", ".
inline std::string libraryStatusText(const std::string& path, OM_uint32 status, int type,
                                     const Authentication::GSS::Oid& mech) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return "<library not loaded>";
  auto display =
      reinterpret_cast<decltype(&::gss_display_status)>(dlsym(lib, "gss_display_status"));
  auto release =
      reinterpret_cast<decltype(&::gss_release_buffer)>(dlsym(lib, "gss_release_buffer"));
  std::string text;
  OM_uint32 context = 0;
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc b = GSS_C_EMPTY_BUFFER;
    if (display(&minor, status, type, mech.getOidDescPtr(), &context, &b) != GSS_S_COMPLETE) break;
    if (!text.empty()) text += ", ";
    text.append(static_cast<const char*>(b.value), b.length);
    release(&minor, &b);
  } while (context != 0);
  dlclose(lib);
  return text;
}

}  // namespace testsupport
