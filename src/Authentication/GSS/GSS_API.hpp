#pragma once
// GSS_API: the entry points of the GSS-API library that the provider opens
// at run time, one function pointer per function, each with the C
// signature of the public header (the library itself is never linked).
// Names, credentials and contexts reach the library only through this
// table, which the provider owns; it is complete (all required members
// set) for as long as the provider serves.

#include <gssapi/gssapi.h>

namespace Authentication {
namespace GSS {

struct GSS_API {
  decltype(&::gss_indicate_mechs) gss_indicate_mechs;
  decltype(&::gss_release_oid) gss_release_oid;  // optional: may stay null
  decltype(&::gss_release_oid_set) gss_release_oid_set;
  decltype(&::gss_import_name) gss_import_name;
  decltype(&::gss_export_name) gss_export_name;
  decltype(&::gss_release_name) gss_release_name;
  decltype(&::gss_canonicalize_name) gss_canonicalize_name;
  decltype(&::gss_acquire_cred) gss_acquire_cred;
  decltype(&::gss_release_cred) gss_release_cred;
  decltype(&::gss_inquire_cred) gss_inquire_cred;
  decltype(&::gss_display_name) gss_display_name;
  decltype(&::gss_release_buffer) gss_release_buffer;
  decltype(&::gss_init_sec_context) gss_init_sec_context;
  decltype(&::gss_accept_sec_context) gss_accept_sec_context;
  decltype(&::gss_delete_sec_context) gss_delete_sec_context;
  decltype(&::gss_inquire_context) gss_inquire_context;
  decltype(&::gss_wrap) gss_wrap;
  decltype(&::gss_unwrap) gss_unwrap;
  decltype(&::gss_get_mic) gss_get_mic;
  decltype(&::gss_verify_mic) gss_verify_mic;
  decltype(&::gss_display_status) gss_display_status;
};

}  // namespace GSS
}  // namespace Authentication
